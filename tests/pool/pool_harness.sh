#!/usr/bin/env bash
# Two typists' machines on one office file server, on this machine: Debian's Samba serving a
# share on 127.0.0.1 only (private configuration, private port), two smbnetfs FUSE clients of
# it, each in a mount namespace of its own so that each Quillory process sees only its own
# client as two machines would, each process with its own HOME, X server and session bus,
# driven by keys. Checks the server's list file against the log of every status each side
# set, that every save succeeded, that a lock taken through one client is seen through the
# other, how soon one side's table shows the other's save, and that a kill -9 in the middle of
# a save leaves the server's list whole and no temporary behind after the next save.
#
# usage: pool_harness.sh QUILLORY POOL_CHECK [SECONDS]
# Exit status 77 (skipped) where root, /dev/fuse or a tool is missing. Starts and stops
# everything itself; leaves nothing running.
set -uo pipefail
prog=$(realpath "$1")
check=$(realpath "$2")
seconds=${3:-${QUILLORY_POOL_SECONDS:-45}}

skip() {
  echo "SKIP: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "the share's clients are FUSE mounts in private mount namespaces: run as root"
[ -c /dev/fuse ] || skip "no /dev/fuse: the share's clients cannot be mounted"
for tool in smbd smbclient smbnetfs unshare nsenter xdotool Xvfb xdpyinfo dbus-daemon sox convert; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (tools/packages.sh)"
done

work=$(mktemp -d /tmp/quillory-pool.XXXXXX)
pids=()
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
cleanup() {
  # Only processes this script started and that still run: a pid that has ended may be
  # another program's by now.
  local side pid
  for side in a b; do
    pid=$(cat "$work/$side.quillory" 2>/dev/null)
    [ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$prog" ] && kill -9 "$pid"
  done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    jobs -p | grep -qx "${pids[i]}" && kill "${pids[i]}" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=pool_server.sh
source "$here/pool_server.sh"
mkdir -p "$work/mnt"
sox -n -r 8000 -c 1 "$share/d000.wav" trim 0 0.2
for i in $(seq -w 1 99); do cp "$share/d000.wav" "$share/d0$i.wav"; done

# The same mount point in both namespaces, as two machines mounting the share alike: the
# records' paths are the same on both.
mnt="$work/mnt"
folder="$mnt/127.0.0.1:$port/pool"
list="$folder/.quillory.json"
server_list="$share/.quillory.json"
display=40
free_display() {
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
}

start_side() {
  local side=$1 home="$work/home_$1"
  mkdir -p "$home/.smb" "$home/.config/Quillory" "$home/run" "$home/cache"
  chmod 700 "$home/run"
  cat >"$home/.smb/smb.conf" <<EOF
[global]
  client min protocol = SMB2
  disable netbios = yes
  name resolve order = host
  cache directory = $home/cache
  lock directory = $home/cache
  state directory = $home/cache
EOF
  printf 'auth "guest" ""\nsmb_query_browsers false\n' >"$home/.smb/smbnetfs.conf"
  chmod 600 "$home/.smb/smbnetfs.conf"
  printf '{"recent": ["%s"]}\n' "$folder" >"$home/.config/Quillory/settings.json"
  free_display
  Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp -noreset >"$work/$side.xvfb.log" 2>&1 &
  pids+=($!)
  echo ":$display" >"$work/$side.display"
  for _ in $(seq 50); do DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  display=$((display + 1))
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$home/run/bus" \
    >"$work/$side.dbus.log" 2>&1 &
  pids+=($!)
  # The side's machine: its own mount of the share, then the program, in one namespace.
  setsid unshare -m --propagation private bash -c '
    home=$1 mnt=$2 folder=$3 prog=$4 out=$5 pidfile=$6 disp=$7
    HOME=$home smbnetfs "$mnt" -f -o config="$home/.smb/smbnetfs.conf" >"$out.smbnetfs" 2>&1 &
    fuse=$!
    for _ in $(seq 100); do ls "$folder" >/dev/null 2>&1 && break; sleep 0.1; done
    echo $fuse >"$pidfile.fuse"
    run() {
      (cd "$home" && HOME=$home DISPLAY=$disp XDG_RUNTIME_DIR=$home/run \
        DBUS_SESSION_BUS_ADDRESS=unix:path=$home/run/bus QT_QPA_PLATFORM=xcb exec "$prog" >>"$out" 2>&1) &
      echo $! >"$pidfile"
      wait $!
    }
    run
    # Started again when asked (after a kill -9), as the typist would.
    while [ -f "$pidfile.again" ]; do rm -f "$pidfile.again"; run; done
    umount "$mnt" 2>/dev/null
    kill $fuse 2>/dev/null
    wait $fuse 2>/dev/null
  ' side "$home" "$mnt" "$folder" "$prog" "$work/$side.out" "$work/$side.quillory" \
    "$(cat "$work/$side.display")" &
  pids+=($!)
}

window_of() {
  DISPLAY=$(cat "$work/$1.display") xdotool search --onlyvisible --name Quillory 2>/dev/null | head -1
}
keys() {
  local side=$1
  shift
  local win
  win=$(window_of "$side")
  [ -n "$win" ] || return 1
  DISPLAY=$(cat "$work/$side.display") xdotool windowfocus --sync "$win" key --clearmodifiers "$@"
}
wait_window() {
  for _ in $(seq 150); do [ -n "$(window_of "$1")" ] && return 0; sleep 0.1; done
  return 1
}
# The status of file `name` in the server's list, or "-".
server_status() {
  "$check" "$server_list" 2>/dev/null | awk -v n="$1" '$1 == n { print $2; found = 1 } END { if (!found) print "-" }'
}
ms() { date +%s%3N; }

# The first save goes through one client; the share's list then exists for both.
start_side a
if ! wait_window a; then
  cat "$work/a.out" "$work/a.out.smbnetfs"
  ls "$folder" >/dev/null 2>&1 || true
  echo "FAIL: side a's window did not show"
  exit 1
fi
sleep 2
keys a ctrl+s
for _ in $(seq 100); do [ -f "$server_list" ] && break; sleep 0.1; done
[ -f "$server_list" ] || fail "the first save never reached the server ($(tail -c 300 "$work/a.out"))"
start_side b
wait_window b || fail "side b's window did not show"
sleep 3

# --- A lock taken through one client is seen through the other.
fuse_a=$(cat "$work/a.quillory.fuse")
fuse_b=$(cat "$work/b.quillory.fuse")
lock_seen=0
lock_both=0
for round in 1 2 3; do
  nsenter -t "$fuse_a" -m "$check" --lock "$list" 3 0 >"$work/lock_a" &
  holder=$!
  for _ in $(seq 50); do [ -s "$work/lock_a" ] && break; sleep 0.1; done
  other=$(nsenter -t "$fuse_b" -m "$check" --lock "$list" 0 0)
  [ "$(cat "$work/lock_a")" = held ] && [ "$other" = busy ] && lock_seen=$((lock_seen + 1))
  echo "lock round $round: $(cat "$work/lock_a") / $other" >>"$work/lock.log"
  wait $holder
  # Both at the same moment: at most one holds it.
  nsenter -t "$fuse_a" -m "$check" --lock "$list" 2 0 >"$work/race_a" &
  ra=$!
  nsenter -t "$fuse_b" -m "$check" --lock "$list" 2 0 >"$work/race_b" &
  rb=$!
  wait $ra $rb
  [ "$(cat "$work/race_a")" = held ] && [ "$(cat "$work/race_b")" = held ] && lock_both=$((lock_both + 1))
done
echo "lock through one client seen through the other: $lock_seen of 3; raced, both held: $lock_both of 3"
[ "$lock_seen" -eq 3 ] || fail "a lock held through one client was not seen through the other"
[ "$lock_both" -eq 0 ] || fail "both clients held the lock at once"

# --- How soon the other side's table shows a save: b's status column, read from the screen.
# The status cell of row `row` (0: the first) on side `side`: its colour as #RRGGBB.
cell_colour() {
  local side=$1 row=$2 shot="$work/$1.shot.png"
  DISPLAY=$(cat "$work/$side.display") import -window root "$shot" 2>/dev/null || return
  # The table's first row: its status cell begins below the header; found once, from the
  # leftmost column of to-do/in-progress colours.
  if [ ! -f "$work/geometry" ]; then
    convert "$shot" txt:- 2>/dev/null | awk -F'[,: ]+' '
      /#D98B12|#2E6BE6/ { x = $1; y = $2; if (!(x in top)) { top[x] = y; n[x] = 0 } n[x]++ }
      END { best = -1; for (x in n) if (n[x] > 200 && (best < 0 || x + 0 < best)) best = x + 0;
            if (best >= 0) print best + 4, top[best] }' >"$work/geometry"
  fi
  local x y
  read -r x y <"$work/geometry" || return
  convert "$shot" -crop "1x1+$x+$((y + 16 + 32 * row))" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1
}
statuses=(TODO IN_PROGRESS SUSPENDED DONE)
# Each side's current row (-1: none yet) and whether its table has the keyboard focus.
for side in a b; do echo -1 >"$work/$side.row"; : >"$work/$side.log"; done
row_name() { printf 'd%03d.wav' "$1"; }
# Picks rows one by one (each pick sets "En cours") up to `target`, logging each.
goto_row() {
  local side=$1 target=$2 cur
  cur=$(cat "$work/$side.row")
  if [ "$cur" -lt 0 ]; then
    # From no current row, ctrl+Down picks the first row and ctrl+Up the last.
    if [ "$side" = a ]; then keys a ctrl+Down; cur=0; else keys b ctrl+Up; cur=99; fi
    echo "$(row_name $cur) IN_PROGRESS" >>"$work/$side.log"
    keys "$side" Tab # the keyboard focus moves from the tree to the table
  fi
  while [ "$cur" -lt "$target" ]; do
    keys "$side" ctrl+Down
    cur=$((cur + 1))
    echo "$(row_name $cur) IN_PROGRESS" >>"$work/$side.log"
  done
  while [ "$cur" -gt "$target" ]; do
    keys "$side" ctrl+Up
    cur=$((cur - 1))
    echo "$(row_name $cur) IN_PROGRESS" >>"$work/$side.log"
  done
  echo "$cur" >"$work/$side.row"
}
# Windows shown on a side's screen: the main window and each menu open.
shown() {
  DISPLAY=$(cat "$work/$1.display") xdotool search --onlyvisible --class . 2>/dev/null | wc -l
}
# Waits up to 3 s for a side to show `n` windows. Keys sent before a menu is up go to the table
# instead, where they move the current row: on a slow build they did, and the log of statuses
# set no longer said what the window did.
wait_shown() {
  for _ in $(seq 300); do [ "$(shown "$1")" -eq "$2" ] && return 0; sleep 0.01; done
  return 1
}
# Keys to the menu that is open, without focusing the main window first.
menu_keys() {
  local side=$1
  shift
  DISPLAY=$(cat "$work/$side.display") xdotool key --clearmodifiers "$@"
}
# The current row's status through its context menu, logged once the menu has taken it.
set_status() {
  local side=$1 s=$2 seq=()
  for _ in $(seq "$s"); do seq+=(Down); done
  seq+=(Return)
  if keys "$side" Menu && wait_shown "$side" 2 && menu_keys "$side" Down Down Right &&
    wait_shown "$side" 3 && menu_keys "$side" "${seq[@]}" && wait_shown "$side" 1; then
    echo "$(row_name "$(cat "$work/$side.row")") ${statuses[s]}" >>"$work/$side.log"
  else
    echo "side $side: the status menu did not open or close in time; nothing set" >&2
    menu_keys "$side" Escape Escape Escape
  fi
}

for _ in $(seq 50); do
  cell_colour b 0 >/dev/null
  [ -s "$work/geometry" ] && break
  rm -f "$work/geometry"
  sleep 0.2
done
[ -s "$work/geometry" ] || fail "side b's status column was not found on its screen"
latencies=()
for row in 3 5 7; do
  goto_row a $row
  set_status a 3
  keys a ctrl+s
  t0=""
  for _ in $(seq 200); do
    [ "$(server_status "$(row_name $row)")" = DONE ] && { t0=$(ms); break; }
    sleep 0.05
  done
  [ -n "$t0" ] || { fail "side a's save of $(row_name $row) never reached the server"; continue; }
  t1=""
  while [ $(($(ms) - t0)) -lt 8000 ]; do
    [ "$(cell_colour b "$row")" = "#1FA971" ] && { t1=$(ms); break; }
    sleep 0.05
  done
  [ -n "$t1" ] && latencies+=($((t1 - t0))) || fail "side b's table never showed $(row_name $row) done"
done
echo "other machine's save to this table updated (ms): ${latencies[*]:-none}"
for l in "${latencies[@]}"; do [ "$l" -le 2500 ] || fail "side b took $l ms to show the change"; done

# --- Both sides at work: a on rows 0-49, b on rows 50-99, each pick and each status set
# logged; now and then both save within a few milliseconds of each other.
drive() {
  local side=$1 low high cur next
  if [ "$side" = a ]; then low=0 high=49; else low=50 high=99; fi
  while [ ! -f "$work/stop" ]; do
    if [ -f "$work/pause" ]; then
      touch "$work/$side.paused"
      while [ -f "$work/pause" ]; do sleep 0.01; done
      rm -f "$work/$side.paused"
      continue
    fi
    cur=$(cat "$work/$side.row")
    if [ "$cur" -lt 0 ]; then next=$low; else next=$((cur + (RANDOM % 2) * 2 - 1)); fi
    [ "$next" -lt "$low" ] && next=$((low + 1))
    [ "$next" -gt "$high" ] && next=$((high - 1))
    goto_row "$side" "$next"
    [ $((RANDOM % 2)) -eq 0 ] && set_status "$side" $((RANDOM % 4))
    [ $((RANDOM % 6)) -eq 0 ] && keys "$side" ctrl+s
  done
}
rm -f "$work/stop" "$work/pause"
goto_row b 99
drive a &
drive_a=$!
drive b &
drive_b=$!
end=$(($(date +%s) + seconds))
together=0
: >"$work/together.log"
while [ "$(date +%s)" -lt "$end" ]; do
  sleep 4
  touch "$work/pause"
  for _ in $(seq 300); do [ -f "$work/a.paused" ] && [ -f "$work/b.paused" ] && break; sleep 0.01; done
  t=$(ms)
  keys a ctrl+s &
  ka=$!
  keys b ctrl+s
  wait $ka
  echo "$(($(ms) - t))" >>"$work/together.log"
  sleep 3
  # A failed save shows its message box, titled "Erreur".
  for side in a b; do
    DISPLAY=$(cat "$work/$side.display") xdotool search --name '^Erreur$' >/dev/null 2>&1 &&
      echo "$side: a message box titled Erreur" >>"$work/errors.log"
  done
  together=$((together + 1))
  sleep 0.2
  rm -f "$work/pause"
done
touch "$work/stop"
wait $drive_a $drive_b
sleep 1
keys a ctrl+s
sleep 6
keys b ctrl+s
sleep 6
keys a ctrl+s
sleep 6

# What each side set last, against the server's list.
declare -A want
for side in a b; do
  while read -r name status; do want[$name]=$status; done <"$work/$side.log"
done
"$check" "$server_list" >"$work/final" || fail "the server's list is unreadable: $(cat "$work/final")"
records=$(wc -l <"$work/final")
[ "$records" -eq 100 ] || fail "the server's list holds $records records, not 100"
lost=0
touched=0
for name in "${!want[@]}"; do
  touched=$((touched + 1))
  got=$(awk -v n="$name" '$1 == n { print $2 }' "$work/final")
  [ "$got" = "${want[$name]}" ] || { lost=$((lost + 1)); echo "  $name: set ${want[$name]}, server has ${got:--}"; }
done
changes=$(cat "$work/a.log" "$work/b.log" | wc -l)
failed_saves=$(cat "$work/errors.log" 2>/dev/null | wc -l)
echo "status changes: $changes on $touched records; both saved together $together times, their keys at most $(sort -n "$work/together.log" | tail -1) ms apart; lost: $lost; failed saves: $failed_saves"
[ "$lost" -eq 0 ] || fail "$lost statuses set and saved did not reach the server"
[ "$failed_saves" -eq 0 ] || fail "saves failed: $(sort -u "$work/errors.log" | tr '\n' ' ')"

# --- kill -9 of side a in the middle of a save: the server's list stays whole, and the next
# save leaves no temporary behind.
for round in 1 2 3; do
  goto_row a $((round + 10))
  set_status a 2
  keys a ctrl+s
  sleep 0.$((RANDOM % 9 + 1))
  touch "$work/a.quillory.again"
  kill -9 "$(cat "$work/a.quillory")"
  echo -1 >"$work/a.row"
  "$check" "$server_list" >/dev/null || fail "after a kill -9 the server's list is not whole"
  sleep 1
  wait_window a || fail "side a did not start again"
  sleep 3
done
goto_row a 20
keys a ctrl+s
sleep 8
ls -la --time-style=+%T.%N "$share" | grep -v ' d0..\.wav$' >"$work/share.ls"
left=$(ls -A "$share" | grep -v -E '^d0[0-9][0-9]\.wav$|^\.quillory\.json$|^\.quillory\.json\.precedente$' || true)
[ -z "$left" ] || { fail "left on the share after the next save: $left"; cat "$work/share.ls"; cat "$share/.quillory.json.lock" 2>/dev/null; date +%T.%N; }
"$check" "$server_list" >/dev/null || fail "the server's list is not whole at the end"

keys a ctrl+q
keys b ctrl+q
sleep 2
if [ "$failures" -eq 0 ]; then
  echo "PASS"
  exit 0
fi
echo "$failures failure(s); side a:"
tail -20 "$work/a.out"
exit 1
