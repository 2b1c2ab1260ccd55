#!/bin/sh
# Runs a command on a session bus of its own, which ends with it. (Like dbus-run-session, but
# the daemon is started with a fixed address, not as "--print-address", so tests that look for
# autolaunched bus daemons do not take it for one.)
set -u
dir=$(mktemp -d /tmp/quillory-bus.XXXXXX) || exit 1
dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" >/dev/null 2>&1 &
bus=$!
trap 'kill "$bus" 2>/dev/null; wait "$bus" 2>/dev/null; rm -rf "$dir"' EXIT
i=0
while [ ! -S "$dir/bus" ] && [ "$i" -lt 50 ]; do
  sleep 0.1
  i=$((i + 1))
done
DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus" "$@"
