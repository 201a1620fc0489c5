#!/usr/bin/env bash
# Runs a command inside a private desktop: a temporary HOME and XDG folders, a private PulseAudio
# daemon with a virtual microphone and a sine source, an Xvfb display and a private session bus.
# Everything started here is stopped by its process id when the command ends.
# Usage: scripts/test-env.sh <command> [args...]
set -euo pipefail

root=$(mktemp -d /tmp/parlo-test.XXXXXX)
chmod 700 "$root"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT

export PARLO_TEST_ENV=1
# The X11 tests must not land on the desktop of whoever runs them; Wayland tests bring their own compositor.
unset WAYLAND_DISPLAY
# Loopback servers of the tests must never be reached through a proxy.
export no_proxy="127.0.0.1,localhost${no_proxy:+,$no_proxy}" NO_PROXY="127.0.0.1,localhost${NO_PROXY:+,$NO_PROXY}"
export PARLO_TEST_ROOT="$root"
export HOME="$root/home"
export XDG_RUNTIME_DIR="$root/run"
export XDG_CONFIG_HOME="$root/home/.config"
export XDG_CACHE_HOME="$root/home/.cache"
export XDG_DATA_HOME="$root/home/.local/share"
export XDG_STATE_HOME="$root/home/.local/state"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Sound server: a null sink as speakers, a null sink whose monitor is a virtual microphone (tests
# play speech into it with paplay), and a sine source.
cat > "$root/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers
load-module module-null-sink sink_name=virtmic sink_properties=device.description=Virtual_Microphone
load-module module-sine-source source_name=sine frequency=440 rate=48000
set-default-sink speakers
set-default-source virtmic.monitor
PA
pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$root/pulse.pa" --log-target=file:"$root/pulse.log" &
pids+=($!)
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null || { echo "Error: private PulseAudio did not start" >&2; cat "$root/pulse.log" >&2; exit 1; }

# X server on the first free display number.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
# -noreset: without it the server resets whenever its last client leaves, and a test connecting in
# that moment is refused ("Connection reset by peer").
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp -noreset >"$root/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "Error: Xvfb did not start" >&2; cat "$root/xvfb.log" >&2; exit 1; }

# The session bus (and the accessibility bus it activates) ends with the command.
dbus-run-session -- "$@"
