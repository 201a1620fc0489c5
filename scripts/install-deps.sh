#!/usr/bin/env bash
# Installs what Parlo needs to build, run and test, and nothing that is already there.
# Safe to run again: a ready machine goes straight through.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  # core library
  libicu-dev nlohmann-json3-dev libcurl4-openssl-dev
  # audio
  libpulse-dev libsoxr-dev libspeexdsp-dev
  # desktop backend
  libx11-dev libx11-xcb-dev libxi-dev libxtst-dev libxfixes-dev libxkbcommon-dev libxkbcommon-x11-dev
  libatspi2.0-dev libglib2.0-dev libdbus-1-dev
  qt6-base-dev qt6-base-dev-tools
  # the application icon is drawn at build time, also as SVG
  qt6-svg-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev python3
  # real components the tests drive
  pulseaudio pulseaudio-utils xvfb xauth dbus at-spi2-core xclip xdotool x11-utils xterm
  trayer
  # applications whose paste behaviour the tests check: GNOME Terminal, gvim, a screen locker
  gnome-terminal vim-gtk3 i3lock
  # GNOME's keyboard shortcut schemas, where the welcome creates Parlo's custom shortcut
  gnome-settings-daemon-common
  # GTK applications show their accessible focus only through this bridge
  libatk-adaptor
  # Wayland: client code generated from the protocol descriptions in the tree, the Qt plugin, and a
  # headless compositor with a key injector, a clipboard tool and a terminal for the end-to-end runs
  libwayland-dev libwayland-bin qt6-wayland sway wtype wl-clipboard foot
  # KDE Plasma's compositor headless with the desktop portals (the GlobalShortcuts route end to end):
  # KWin, the portal and its KDE backend (which needs Qt 5's Wayland plugin), the fake-input protocol
  # description the test's key injector is built from, and the desktop-entry cache KWin reads
  kwin-wayland xdg-desktop-portal-kde qtwayland5 plasma-wayland-protocols libkf5service-bin
  # GNOME and KDE through the desktop portals: a headless mutter with XWayland, the portal and its GNOME
  # backend, the accessibility bindings that answer its consent dialog, and the stand-in portal's D-Bus
  python3-dbus python3-gi python3-pyatspi mutter xwayland xdg-desktop-portal xdg-desktop-portal-gnome
  # the installed package: its desktop entry is checked, the package built with cpack
  desktop-file-utils appstream dpkg-dev
  # the manual page is read with man, and the completion in a real bash
  man-db bash
)
# npm fetches the speech engine's source; machines with a newer Node.js already carry their own npm.
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

"$(dirname "$0")/install-whisper.sh"
