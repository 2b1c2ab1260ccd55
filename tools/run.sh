#!/usr/bin/env bash
# Sets up, builds and launches Quillory.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" quillory
exec "$root/build/src/app/quillory" "$@"
