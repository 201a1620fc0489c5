#!/usr/bin/env bash
# Installs what is missing, builds Parlo and runs it: `parlo start` in the foreground (Ctrl-C stops
# it), or the parlo command given as arguments (scripts/run.sh status).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DPARLO_BUILD_TESTS=OFF -DPARLO_BUILD_BENCHMARKS=OFF >/dev/null
# Everything that gets installed: parlo, the resident engine helper (when libwhisper is there), the icons.
cmake --build build -j"$(nproc)"
if [ $# -eq 0 ]; then set -- start; fi
exec build/cli/parlo "$@"
