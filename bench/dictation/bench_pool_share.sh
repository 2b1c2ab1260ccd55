#!/usr/bin/env bash
# bench_pool_save on a Samba share: a private Samba server on 127.0.0.1, this machine's client
# and the other machine's, each in a mount namespace of its own (see tests/pool). Ctrl+S with
# the lock free and held by the other machine, and the other machine's save to this table
# updated. Needs root and /dev/fuse.
# usage: bench_pool_share.sh BUILD_DIR [RECORDS]
set -uo pipefail
build=$(realpath "$1")
records=${2:-100}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
skip() {
  echo "skipped: $*"
  exit 0
}
[ "$(id -u)" -eq 0 ] && [ -c /dev/fuse ] || skip "needs root and /dev/fuse"
work=$(mktemp -d /tmp/quillory-pool-bench.XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    jobs -p | grep -qx "${pids[i]}" && kill "${pids[i]}" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../../tests/pool/pool_server.sh
source "$root/tests/pool/pool_server.sh"
sox -n -r 8000 -c 1 "$share/r00000.wav" trim 0 0.2
for i in $(seq 1 $((records - 1))); do cp "$share/r00000.wav" "$share/$(printf 'r%05d.wav' "$i")"; done
mnt="$work/mnt"
folder="$mnt/127.0.0.1:$port/pool"
export -f mount_share

# The other machine: its client alone, entered by nsenter for each of its saves and locks.
setsid unshare -m --propagation private bash -c '
  mount_share "$1/home_b" "$2"
  echo $! >"$1/b.fuse"
  wait
' side "$work" "$mnt" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/b.fuse" ] && break; sleep 0.1; done
sleep 1

unshare -m --propagation private bash -c '
  mount_share "$1/home_a" "$2"
  fuse=$!
  for _ in $(seq 100); do ls "$3" >/dev/null 2>&1 && break; sleep 0.1; done
  QUILLORY_POOL_FOLDER=$3 QUILLORY_POOL_OTHER="nsenter -t $(cat "$1/b.fuse") -m $4/tests/pool/pool_check" \
    "$4/bench/dictation/bench_pool_save" 2>&1 | grep -v -E "ALSA|pw.conf|XDG_RUNTIME"
  umount "$2"
  kill $fuse
  wait $fuse
' side "$work" "$mnt" "$folder" "$build"
