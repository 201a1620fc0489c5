#!/usr/bin/env bash
# Installs what is missing, builds Parlo and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DPARLO_BUILD_TESTS=OFF -DPARLO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target parlo
exec build/cli/parlo "${@:-status}"
