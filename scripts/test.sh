#!/usr/bin/env bash
# Installs what is missing, builds Parlo and runs every test against real components.
# Usage: scripts/test.sh [--sanitize=address,undefined|thread]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
for arg in "$@"; do
  case "$arg" in
    --sanitize=*) sanitize="${arg#--sanitize=}" ;;
    --sanitize) sanitize="address,undefined" ;;
    *) echo "Unknown option: $arg" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
build=build
[ -n "$sanitize" ] && build="build-$(echo "$sanitize" | tr ',' '-')"
cmake -S . -B "$build" -G Ninja -DPARLO_SANITIZE="$sanitize" -DPARLO_BUILD_TESTS=ON -DPARLO_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
# A child forked from a threaded test process to run another program may start a thread before it
# execs; ThreadSanitizer would end it there.
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp halt_on_error=0 die_after_fork=0"
# The resident-engine tests cannot keep their deadlines under ThreadSanitizer.
exclude=()
[ "$sanitize" = thread ] && exclude=(-E "ResidentEngine|SameAsPerCall")
scripts/test-env.sh ctest --test-dir "$build" --no-tests=error --output-on-failure -j"$(nproc)" --timeout 300 "${exclude[@]}"
