#!/usr/bin/env bash
# Runs every fuzz target of a build made with -DQUILLORY_FUZZ=ON for a bounded time and prints
# each one's executions. Usage: fuzz/run.sh [BUILD_DIR] [SECONDS] [TARGET...]
#   fuzz/run.sh build-asan 30            # what tools/test-sanitizers.sh runs
#   fuzz/run.sh build-asan 3600 fuzz_list_file   # a longer run of one target
# Inputs found are kept in BUILD_DIR/fuzz-corpus/<target> (next runs start from them, after
# the committed seeds in fuzz/corpus/<target>); a failing input is saved in
# BUILD_DIR/fuzz-artifacts/ and the run fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build-asan}" && pwd)
seconds=${2:-30}
shift $(($# < 2 ? $# : 2))

mapfile -t targets < <(find "$build/fuzz" -type f -name 'fuzz_*' -perm -u+x | sort)
if (($# > 0)); then
  wanted=("$@")
  mapfile -t targets < <(for t in "${targets[@]}"; do
    for w in "${wanted[@]}"; do [ "$(basename "$t")" = "$w" ] && echo "$t"; done
  done)
fi
((${#targets[@]})) || { echo "no fuzz targets in $build/fuzz (configure with -DQUILLORY_FUZZ=ON)"; exit 1; }

sup="$root/tools/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:malloc_context_size=30"
export LSAN_OPTIONS="suppressions=$sup/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$sup/ubsan.supp"
export QT_QPA_PLATFORM=offscreen

mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"
# Audio seeds are made here rather than committed: a few short files in the formats a folder
# holds, from sox.
wave_seeds="$build/fuzz-corpus/fuzz_waveform"
if [ ! -d "$wave_seeds" ] && command -v sox >/dev/null; then
  mkdir -p "$wave_seeds"
  for format in "wav -b 16 -c 1" "wav -b 8 -c 2" "wav -e floating-point -b 32 -c 1" "flac -c 1" \
    "ogg -c 2" "aiff -c 1" "au -c 1"; do
    set -- $format
    ext=$1
    shift
    out="$wave_seeds/seed-$ext-$(echo "$*" | tr -c 'a-z0-9' '_').$ext"
    sox -n -r 8000 "$@" "$out" synth 0.05 sine 440 2>/dev/null || true
  done
fi

# Library seeds: the small libraries of the preload test, when the build has them.
library_seeds="$build/fuzz-corpus/fuzz_library_needs"
if [ ! -d "$library_seeds" ] && [ -d "$build/tests/playback/preload_fixtures/lib" ]; then
  mkdir -p "$library_seeds"
  find "$build/tests/playback/preload_fixtures" -name 'libqpl_*.so*' -type f \
    -exec cp {} "$library_seeds/" \;
fi

run_one() {
  local exe=$1 name corpus seeds
  name=$(basename "$exe")
  corpus="$build/fuzz-corpus/$name"
  seeds="$root/fuzz/corpus/$name"
  mkdir -p "$corpus"
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" "${dirs[@]}" \
    >"$build/fuzz-logs/$name.log" 2>&1; then
    result=ok
  else
    result=FAILED
  fi
  runs=$(grep -o -E 'stat::number_of_executed_units: *[0-9]+' "$build/fuzz-logs/$name.log" | grep -o -E '[0-9]+$' || echo 0)
  cov=$(grep -o -E 'cov: [0-9]+' "$build/fuzz-logs/$name.log" | tail -1 | grep -o -E '[0-9]+' || echo 0)
  printf '%-20s %-7s %10s runs in %s s, %s edges, corpus %s\n' "$name" "$result" "$runs" \
    "$seconds" "$cov" "$(find "$corpus" -type f | wc -l)"
  if [ "$result" != ok ]; then
    grep -E -A30 'ERROR|fuzz check failed|runtime error|Assertion' "$build/fuzz-logs/$name.log" | head -60
    return 1
  fi
}

# One fuzzer per core at most; each is single-threaded.
parallel=$(nproc)
((parallel > ${#targets[@]})) && parallel=${#targets[@]}
status=0
pids=()
for exe in "${targets[@]}"; do
  run_one "$exe" &
  pids+=($!)
  while (($(jobs -rp | wc -l) >= parallel)); do sleep 0.5; done
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
