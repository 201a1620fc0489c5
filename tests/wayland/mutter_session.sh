#!/bin/bash
# The inside of a headless GNOME session for the tests, run by the test user on a session bus of its
# own: mutter with XWayland, the environment the desktop portal is started with, then what the test
# needs to join the session (bus address, X display and its key) in the file "session". $1: the
# session's folder (its XDG_RUNTIME_DIR).
D=$1
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland GDK_BACKEND=wayland WAYLAND_DISPLAY=wayland-parlo
mutter --headless --virtual-monitor 1280x800 --wayland --wayland-display "$WAYLAND_DISPLAY" > "$D/mutter.log" 2>&1 &
for _ in $(seq 150); do
  [ -S "$D/$WAYLAND_DISPLAY" ] && grep -q "public X11 display" "$D/mutter.log" && ls "$D"/.mutter-Xwaylandauth.* >/dev/null 2>&1 && break
  sleep 0.2
done
DISPLAY=$(grep -o 'public X11 display :[0-9]*' "$D/mutter.log" | grep -o ':[0-9]*')
XAUTHORITY=$(ls "$D"/.mutter-Xwaylandauth.* | head -1)
export DISPLAY XAUTHORITY
# The portal and its dialogs are started by the bus: they must see the same session.
dbus-update-activation-environment HOME XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP XDG_SESSION_TYPE WAYLAND_DISPLAY \
  DISPLAY XAUTHORITY GDK_BACKEND
printf '%s\n%s\n%s\n' "$DBUS_SESSION_BUS_ADDRESS" "$DISPLAY" "$XAUTHORITY" > "$D/session.new"
mv "$D/session.new" "$D/session"
wait
