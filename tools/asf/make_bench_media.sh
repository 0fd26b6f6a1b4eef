#!/bin/sh
# Makes the large ASF file of the parser benchmark: $1/asf/bench_large.asf
# (720p WMV2 + WMAv2, two minutes, about 120 MB). Kept when it exists.
set -eu
out="$1/asf"
mkdir -p "$out"
[ -s "$out/bench_large.asf" ] && exit 0
tmp="$out/.bench.$$.asf"
trap 'rm -f "$tmp"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 120 \
  -c:v wmv2 -g 250 -b:v 8M -c:a wmav2 -b:a 128k "$tmp"
mv "$tmp" "$out/bench_large.asf"
