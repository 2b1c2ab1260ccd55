#!/usr/bin/env bash
# Installs the Debian packages listed in tools/debian-packages.txt that are missing, then
# configures and builds the project in ./build. Called by run.sh and test.sh; arguments are
# the targets to build (all when none).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/tools/packages.sh"

# One compiler job per core, but no more than memory allows: about 1.5 GB a job here.
source "$root/tools/jobs.sh"
jobs=$(quillory_jobs 1500000)
export QUILLORY_JOBS=$jobs

build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
