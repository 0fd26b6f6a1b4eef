#!/bin/sh
# Installs what is missing from .ci/packages.d/, then configures, builds and
# runs every test. BUILD_DIR, BUILD_TYPE, RAVO_SANITIZE and RAVO_BENCH may be
# set from outside; extra arguments go to ctest (-L label).
set -eu
cd "$(dirname "$0")/.."

# Packages: one list per area in .ci/packages.d/, '#' starts a comment.
pkgs=$(cat .ci/packages.d/*.txt | sed 's/#.*//' | tr -s ' \n' '\n' | sort -u | grep -v '^$')
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DRAVO_SANITIZE="${RAVO_SANITIZE:-OFF}" -DRAVO_BENCH="${RAVO_BENCH:-ON}" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$(pwd)/tools/tsan.supp}
ctest --test-dir "$BUILD_DIR" -j "$JOBS" --output-on-failure "$@"
