#!/bin/bash
# A headless KWin session with the desktop portals, run by the test user inside its own session bus.
# $1: the session's runtime folder (0700, the user's), which holds a copy of kwin_wayland (the copy
# drops the capability that stops an ordinary user from starting it) and parlo_fake_key; the rest:
# the command to run inside the session once it is up. Writes ready once the portal can be asked.
R=$1; shift
export XDG_RUNTIME_DIR=$R HOME=$R/home XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland KDE_FULL_SESSION=true \
       KDE_SESSION_VERSION=5 KWIN_COMPOSE=Q QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-parlo
mkdir -p "$HOME/.local/share/applications"
# KWin offers fake input only to the programs its desktop entries list.
printf '[Desktop Entry]\nType=Application\nName=parlo fake key\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
  "$R/parlo_fake_key" > "$HOME/.local/share/applications/parlo-fake-key.desktop"
kbuildsycoca5 >/dev/null 2>&1
# KWin starts its XWayland with an authority file of its own: the program it runs once XWayland is
# up says where to reach it, for the session and for the X applications the test opens in it.
printf '#!/bin/sh\necho "export DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY" > "%s/xwayland.part"\nmv "%s/xwayland.part" "%s/xwayland.env"\n' \
  "$R" "$R" "$R" > "$R/xwayland-env.sh"
chmod +x "$R/xwayland-env.sh"
"$R/kwin_wayland" --virtual --xwayland --socket wayland-parlo --width 1280 --height 800 --no-lockscreen \
  --no-kactivities "$R/xwayland-env.sh" > "$R/kwin.log" 2>&1 &
KWIN=$!
trap 'kill $KWIN $COMMAND 2>/dev/null; wait' TERM INT
for i in $(seq 300); do [ -S "$R/wayland-parlo" ] && [ -e "$R/xwayland.env" ] && break; sleep 0.1; done
[ -e "$R/xwayland.env" ] && . "$R/xwayland.env"
echo "export DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" >> "$R/xwayland.env"
# Before anything activates the portal, or it picks the backends of another desktop.
dbus-update-activation-environment HOME XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP XDG_SESSION_TYPE KDE_FULL_SESSION \
  KDE_SESSION_VERSION WAYLAND_DISPLAY QT_QPA_PLATFORM DISPLAY XAUTHORITY
touch "$R/ready"
"$@" > "$R/command.log" 2>&1 &
COMMAND=$!
wait $KWIN
