#!/usr/bin/env bash
# Sets up, builds and runs every test. Starts what the tests need (an X server for the
# end-to-end tests, a PulseAudio null sink for audio output, a private session bus) and
# stops them afterwards.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh"

source "$root/tools/services.sh"

cd "$root/build"
ctest --output-on-failure -j "$(nproc)" "$@"
