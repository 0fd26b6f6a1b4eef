#!/bin/sh
# Makes the ASF files of the parser benchmark: $1/asf/bench_large.asf
# (720p WMV2 + WMAv2, two minutes, about 120 MB) and its first five seconds,
# $1/asf/bench_small.asf. Kept when they exist.
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
out="$1/asf"
mkdir -p "$out"
[ -s "$out/bench_large.asf" ] && [ -s "$out/bench_small.asf" ] && exit 0
tmp="$out/.bench.$$.asf"
trap 'rm -f "$tmp"' EXIT
[ -s "$out/bench_large.asf" ] || ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 120 \
  -c:v wmv2 -g 250 -b:v 8M -c:a wmav2 -b:a 128k "$tmp"
[ -s "$out/bench_large.asf" ] || mv "$tmp" "$out/bench_large.asf"
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/bench_large.asf" -t 5 -c copy "$tmp"
mv "$tmp" "$out/bench_small.asf"
