#!/usr/bin/env bash
# CPU of the tray while the recording animation or a download ring runs, and while idle, with trayer as tray host.
# Usage: scripts/test-env.sh bench/menubar/tray-cpu.sh <build dir> [seconds]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
. "$(dirname "$0")/../../tests/menubar/tray-host.sh"
run() {
  local label=$1; shift
  cpu=$("$build/tests/menubar/parlo_tray_demo" "$@" --run-seconds "$seconds" | sed -n 's/^cpu-seconds //p')
  awk -v s="$label" -v c="$cpu" -v t="$seconds" 'BEGIN { printf "%-16s %.3f s CPU in %s s = %.2f %% of one core\n", s, c, t, 100 * c / t }'
}
run recording --state recording
run "download 42 %" --state downloading --percent 42
run idle --state ready
