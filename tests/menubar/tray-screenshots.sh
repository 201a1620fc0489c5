#!/usr/bin/env bash
# Renders the tray menu screenshots of the README on the private desktop, with trayer as tray host.
# Usage: scripts/test-env.sh tests/menubar/tray-screenshots.sh <build dir> <output dir>
set -euo pipefail
build=${1:-build}
out=${2:-docs/screenshots}
mkdir -p "$out"
. "$(dirname "$0")/tray-host.sh"
shoot() {
  local name=$1; shift
  "$build/tests/menubar/parlo_tray_demo" "$@" --screenshot "$out/tray-menu-$name.png"
}
shoot ready --state ready
shoot downloading --state downloading --percent 42
shoot accessibility --state permission
shoot error --state error
