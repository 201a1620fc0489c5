#!/usr/bin/env bash
# Builds the Debian package from a finished build, unpacks it into a temporary root and runs the
# installed program from there, as a user of the package would.
# Usage: package-test.sh <build dir> <version> <application id>
set -euo pipefail
build=$1 version=$2 app_id=$3
src=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d /tmp/parlo-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$work/out/parlo_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"

depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libqt6widgets6* && "$depends" == *libpulse0* ]] ||
  fail "shared-library dependencies were not worked out: Depends: $depends"
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = "pulseaudio | pipewire-pulse, at-spi2-core" ] || fail "Recommends: $recommends"

root="$work/root"
dpkg -x "$deb" "$root"
for file in usr/bin/parlo usr/lib/parlo/libparlo-main.so "usr/share/applications/$app_id.desktop" usr/share/doc/parlo/README.md \
            "usr/share/icons/hicolor/scalable/apps/$app_id.svg" usr/share/parlo/install-whisper.sh \
            usr/share/man/man1/parlo.1.gz usr/share/bash-completion/completions/parlo; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
# Every page and picture the installed README links is beside it.
# (A page another part of the project has not written yet is not asked for.)
for link in $(grep -o '](docs/[^)]*)' "$src/README.md" | sed 's/^](//; s/)$//' | sort -u); do
  [ -f "$root/usr/share/doc/parlo/$link" ] || [ ! -f "$src/$link" ] || fail "the README links $link, not packaged"
done
man --warnings -l "$root/usr/share/man/man1/parlo.1.gz" 2>"$work/man.err" >/dev/null || fail "man cannot show parlo(1)"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "parlo(1) has troff warnings"; }
for size in 16 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ -f "$png" ] || fail "the package lacks the ${size}px icon"
  # Width and height are the big-endian words at bytes 16 and 20 of the header.
  dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dimensions" = "${size}x${size}" ] || fail "the ${size}px icon is $dimensions"
done
[ ! -e "$root/usr/bin/parlo-icon" ] || fail "the build-time icon tool was packaged"

desktop-file-validate "$root/usr/share/applications/$app_id.desktop" ||
  fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli rejects the metainfo file"; }
grep -qx "Exec=parlo start" "$root/usr/share/applications/$app_id.desktop" || fail "Exec is not 'parlo start'"
grep -qx "Icon=$app_id" "$root/usr/share/applications/$app_id.desktop" || fail "Icon is not $app_id"

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
parlo="$root/usr/bin/parlo"
help=$("$parlo" --help) || fail "parlo --help exited with $?"
[[ "$help" == "Parlo $version:"* ]] || fail "parlo --help printed: $help"

# The key binding's command, answered by the executable alone: no copy runs on a bus that is not there.
ptt=$(DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus "$parlo" ptt press) && fail "parlo ptt press succeeded"
[ "$ptt" = "Error: Parlo is not running." ] || fail "parlo ptt press printed: $ptt"

status=$("$parlo" status 2>"$work/status.err") || fail "parlo status exited with $?"
[[ "$status" == "Parlo $version"$'\n'* && "$status" == *$'\nEngine:      '* ]] || fail "parlo status printed: $status"

# Without the engine, status points at the installer that came with the package. The engine's
# usual places are hidden in a private mount namespace, where the system allows one.
hide_engine='for d in /usr/local/bin; do [ -d "$d" ] && mount -t tmpfs none "$d"; done; exec "$@"'
if unshare -rm true 2>/dev/null; then
  status=$(PATH=/usr/bin:/bin unshare -rm sh -c "$hide_engine" sh "$parlo" status 2>"$work/status.err") ||
    fail "parlo status without the engine exited with $?"
  [[ "$status" == *$'\nEngine:      no\n'* ]] || fail "the engine was found although hidden: $status"
  grep -qF "install it with $root/usr/share/parlo/install-whisper.sh" "$work/status.err" ||
    fail "status gives no way to the engine: $(cat "$work/status.err")"
else
  echo "No private mount namespace here: the missing-engine hint is not checked."
fi
echo "parlo_${version}_amd64.deb: $(du -k "$deb" | cut -f1) KiB, installs and runs"
