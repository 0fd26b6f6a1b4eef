#!/bin/sh
# Builds the libFuzzer harnesses of fuzz/ with clang, ASan and UBSan in
# build-fuzz, seeds them with the media the test scripts make, and runs each
# for SECONDS (default 60). Crashes, leaks and hangs are kept in
# build-fuzz/fuzz/findings/HARNESS/; the exit status is 1 when there is any.
# Usage: tools/fuzz.sh [SECONDS]   (environment: RAVO_FUZZ_MEDIA=MEDIA_DIR)
set -eu
usage() { echo "usage: $0 [SECONDS]" >&2; exit 2; }
case $# in
  0) seconds=60 ;;
  1) case $1 in ''|*[!0-9]*) usage ;; esac; seconds=$1 ;;
  *) usage ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
harnesses="asf_parser_fuzzer mxf_reader_fuzzer subtitle_fuzzer charset_fuzzer registry_file_fuzzer
soundcore_fuzzer shelfbrowse_listing_fuzzer"

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DRAVO_SANITIZE=ON -DRAVO_FUZZ=ON -DRAVO_BENCH=OFF > /dev/null
fi
# shellcheck disable=SC2086
cmake --build "$build" -j4 --target $harnesses make_layer1

# Seeds: the test media, made by the tests' own scripts (once), or those of
# another build folder named by RAVO_FUZZ_MEDIA.
media="${RAVO_FUZZ_MEDIA:-$build/media}"
if [ -z "${RAVO_FUZZ_MEDIA:-}" ] && [ ! -f "$media/.made" ]; then
  ctest --test-dir "$build" -R '^media_(asf|mxf|soundcore|subtitle)' -j4 > "$build/media.log" 2>&1 ||
    echo "some media scripts failed (see $build/media.log); seeding with what exists" >&2
  mkdir -p "$media" && touch "$media/.made"
fi

work="$build/fuzz"
corpus="$work/corpus"
# seed HARNESS PREFIX_BYTE FILE...: each file, behind the harness's selector byte
# when PREFIX_BYTE is not "-".
seed() {
  harness=$1 prefix=$2
  shift 2
  mkdir -p "$corpus/$harness"
  for f in "$@"; do
    [ -f "$f" ] || continue
    [ "$(stat -c %s "$f")" -le 1048576 ] || continue
    out="$corpus/$harness/seed_$(basename "$f")"
    if [ "$prefix" = - ]; then
      cp "$f" "$out"
    else
      { printf "\\$(printf %03o "$prefix")"; cat "$f"; } > "$out"
    fi
  done
}
for feed in 0 1 2; do seed asf_parser_fuzzer "$feed" "$media"/asf/*.asf; done
seed mxf_reader_fuzzer - "$media"/mxf/*.mxf
# Subtitle media lie in folders by language and encoding; the selector byte
# gives the harness the file's extension.
n=0
for ext in srt sub smi ass ssa lrc idx avi; do
  # shellcheck disable=SC2046
  [ -d "$media/subtitle" ] && seed subtitle_fuzzer "$n" $(find "$media/subtitle" -name "*.$ext" | head -n 40)
  n=$((n + 1))
done
# shellcheck disable=SC2046
[ -d "$media/charset" ] && seed charset_fuzzer 0 $(find "$media/charset" -type f | head -n 200)
seed soundcore_fuzzer 0 "$media"/soundcore/*.mp2 "$media"/soundcore/*.mp1
seed shelfbrowse_listing_fuzzer - "$root"/tools/net/listings/*.xml
mkdir -p "$corpus/registry_file_fuzzer"

# The harnesses' scratch files and host folder stay inside the build.
export TMPDIR="$work/tmp" RAVO_HOST_ROOT="$work/host"
mkdir -p "$TMPDIR" "$RAVO_HOST_ROOT"
# libstdc++ precedes the shared sanitizer runtime in the harnesses' library list.
export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=""
for h in $harnesses; do
  findings="$work/findings/$h"
  mkdir -p "$findings"
  echo "== $h: $seconds s"
  if ! "$build/fuzz/$h" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=1100000 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$corpus/$h" > "$work/$h.log" 2>&1; then
    failed="$failed $h"
    tail -40 "$work/$h.log" >&2
  fi
  grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$work/$h.log" || true
done
rm -rf "$TMPDIR"
if [ -n "$failed" ]; then
  echo "findings in:$failed (inputs under $work/findings)" >&2
  exit 1
fi
echo "no findings"
