#!/bin/sh
# Formats C++ sources with the repository's .clang-format.
#   tools/format.sh [--check] [FILE...]
# Without files: every tracked .cpp and .h. --check changes nothing and
# lists the files that would change (exit 1 when there are any).
set -eu
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
for arg in "$@"; do
  case $arg in
    -*) echo "usage: $0 [--check] [FILE...]" >&2; exit 2 ;;
  esac
done
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
  echo "$0: $CLANG_FORMAT is not installed (Debian package clang-format)" >&2
  exit 2
fi
if [ $# -eq 0 ]; then
  set -- $(git ls-files '*.cpp' '*.h')
fi
status=0
for f in "$@"; do
  if [ $check = 1 ]; then
    if ! "$CLANG_FORMAT" --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      status=1
    fi
  else
    "$CLANG_FORMAT" --style=file -i "$f"
  fi
done
exit $status
