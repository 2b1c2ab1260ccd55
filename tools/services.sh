# Sourced by the test commands: starts what the tests need and stops it when the calling
# shell exits. An X server for the end-to-end tests, a PulseAudio null sink for audio output
# and a private session bus, all inside a temporary folder; exports DISPLAY, XDG_RUNTIME_DIR,
# PULSE_RUNTIME_PATH, PULSE_SERVER and DBUS_SESSION_BUS_ADDRESS.

quillory_services_work=$(mktemp -d /tmp/quillory-test.XXXXXX)
quillory_services_pids=()
quillory_stop_services() {
  for pid in "${quillory_services_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${quillory_services_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$quillory_services_work"
}
trap quillory_stop_services EXIT

# X server on the first free display.
display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$quillory_services_work/xvfb.log" 2>&1 &
quillory_services_pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# A private session bus, so D-Bus tests never reach the user's own session. It comes first:
# a client started before it (the sound server) would autolaunch a bus through X11 that
# outlives the tests.
export XDG_RUNTIME_DIR="$quillory_services_work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
  >"$quillory_services_work/dbus.log" 2>&1 &
quillory_services_pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/bus" ] && break; sleep 0.1; done

# A private PulseAudio with a null sink, so audio output is real without a sound card.
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
HOME="$quillory_services_work" pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
  --load="module-null-sink sink_name=quillory_null" \
  --load="module-native-protocol-unix auth-anonymous=1" >"$quillory_services_work/pulse.log" 2>&1 &
quillory_services_pids+=($!)
export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
for _ in $(seq 50); do [ -S "$PULSE_RUNTIME_PATH/native" ] && break; sleep 0.1; done
