#!/bin/sh
# Configures, builds and runs every test. BUILD_DIR, BUILD_TYPE, RAVO_SANITIZE and
# RAVO_BENCH may be set from outside; extra arguments go to ctest (-L label).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DRAVO_SANITIZE="${RAVO_SANITIZE:-OFF}" -DRAVO_BENCH="${RAVO_BENCH:-ON}" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$(pwd)/tools/tsan.supp}
ctest --test-dir "$BUILD_DIR" -j "$JOBS" --output-on-failure "$@"
