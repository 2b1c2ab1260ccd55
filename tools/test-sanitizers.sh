#!/usr/bin/env bash
# The second test command: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
# with leak checking (./build-asan, clang), the tests that run threads (pedal and playback)
# under ThreadSanitizer (./build-tsan), then a bounded run of every fuzz target. Any report
# fails the run; the suppressions in tools/sanitizers/ cover only libraries we do not build.
# Arguments go to every ctest call (e.g. -R pedal). QUILLORY_FUZZ_SECONDS sets the fuzz time
# per target (30 by default, 0 skips the fuzzers).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/packages.sh"

# Sanitizer builds take about twice the memory of a plain one: 3 GB a job.
source "$root/tools/jobs.sh"
jobs=$(quillory_jobs 3000000)
export CC=clang CXX=clang++

started=$(date +%s)
asan="$root/build-asan"
if [ ! -f "$asan/build.ninja" ]; then
  cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLORY_SANITIZE=ON -DQUILLORY_FUZZ=ON
fi
cmake --build "$asan" -j "$jobs"

tsan="$root/build-tsan"
if [ ! -f "$tsan/build.ninja" ]; then
  cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
fi
tsan_dirs=(tests/pedal tests/playback)
tsan_targets=()
for d in "${tsan_dirs[@]}"; do tsan_targets+=(--target "$d/all"); done
# The list reader and the table's sort of a long list share their work among threads, and a
# save runs beside the window: their tests run under this sanitizer too.
tsan_tests=(test_list_file test_list_open test_list_snapshot test_dictation_table)
for t in "${tsan_tests[@]}"; do tsan_targets+=(--target "$t"); done
cmake --build "$tsan" -j "$jobs" "${tsan_targets[@]}"
echo "Sanitizer builds: $(($(date +%s) - started)) s with $jobs jobs"

source "$root/tools/services.sh"
sup="$root/tools/sanitizers"
status=0

# Sanitized code runs a few times slower; one test per core is still fine for memory.
export ASAN_OPTIONS="detect_leaks=1:malloc_context_size=30:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$sup/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$sup/ubsan.supp"
echo "== AddressSanitizer + UndefinedBehaviorSanitizer: whole suite"
# The end-to-end tests drive the program through the X server with fixed waits; slowed down by
# the sanitizer they run alone, after the others.
(cd "$asan" && ctest --output-on-failure -j "$(nproc)" -LE e2e "$@") || status=1
(cd "$asan" && ctest --output-on-failure -j 1 -L e2e "$@") || status=1
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

export TSAN_OPTIONS="suppressions=$sup/tsan.supp:ignore_noninstrumented_modules=1:second_deadlock_stack=1:print_suppressions=0"
# clang 14's ThreadSanitizer aborts in a child forked by QProcess from a threaded process
# ("CHECK failed: ((!thr->slot))"); the tests that start helper programs (ffmpeg, pacat) run
# under the other sanitizers only. So does the resume test, whose real playback waits on the
# wall clock and runs too slowly under this sanitizer to reach its positions in time. The preload
# test starts itself again with a library preloaded.
tsan_forking='^(test_player_heard|test_voice_heard|test_waveform_ffmpeg|test_duration_probe|test_player_resume|test_library_preload)$'
for d in "${tsan_dirs[@]}"; do
  echo "== ThreadSanitizer: $d"
  (cd "$tsan/$d" && ctest --output-on-failure -j "$(nproc)" -E "$tsan_forking" "$@") || status=1
done
echo "== ThreadSanitizer: ${tsan_tests[*]}"
tsan_pattern="^($(IFS='|' && echo "${tsan_tests[*]}"))\$"
(cd "$tsan/tests/dictation" && ctest --output-on-failure -R "$tsan_pattern" "$@") || status=1
unset TSAN_OPTIONS

seconds=${QUILLORY_FUZZ_SECONDS:-30}
if ((seconds > 0)); then
  echo "== Fuzz targets, $seconds s each"
  "$root/fuzz/run.sh" "$asan" "$seconds" || status=1
fi
echo "Sanitizer command: $(($(date +%s) - started)) s"
exit $status
