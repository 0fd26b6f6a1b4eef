#!/bin/sh
# Makes the ASF test files with ffmpeg into $1/asf/.
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
out="$1/asf"
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tmp="$out/.tmp.$$"
trap 'rm -f "$tmp"' EXIT

# WMV2 + WMAv2; a seekable output gets a simple index.
ff -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 \
   -t 8 -c:v wmv2 -g 25 -b:v 400k -c:a wmav2 -b:a 64k "$tmp.asf" && mv "$tmp.asf" "$out/wmv2_wmav2.asf"

# Written to a pipe, the muxer marks the file as broadcast (not seekable).
ff -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=660:sample_rate=22050 \
   -t 4 -c:v wmv2 -g 25 -c:a wmav2 -f asf pipe:1 > "$tmp" && mv "$tmp" "$out/broadcast.asf"

# MS-MPEG4v2 in small packets: most frames span several packets.
ff -f lavfi -i testsrc2=size=352x288:rate=25 -t 4 -c:v msmpeg4v2 -g 50 -b:v 600k \
   -packet_size 400 "$tmp.asf" && mv "$tmp.asf" "$out/msmpeg4v2_small.asf"

# Audio only, WMAv1.
ff -f lavfi -i sine=frequency=330:sample_rate=22050 -t 6 -c:a wmav1 -b:a 48k \
   "$tmp.asf" && mv "$tmp.asf" "$out/wmav1_audio.asf"

# 1080p with long GOPs: large key frames fragmented over many packets.
ff -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=frequency=550 -t 6 \
   -c:v wmv2 -g 100 -b:v 6M -c:a wmav2 "$tmp.asf" && mv "$tmp.asf" "$out/hd_longgop.asf"

# WMV1 video only, with a non-square sample aspect ratio in the metadata.
ff -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -vf setsar=4/3 -c:v wmv1 -g 12 \
   "$tmp.asf" && mv "$tmp.asf" "$out/wmv1_sar.asf"

# The streaming variant wraps the header in chunks: not a plain ASF file.
ff -f lavfi -i sine=frequency=440 -t 1 -c:a wmav2 -f asf_stream "$tmp" && mv "$tmp" "$out/asf_stream.asf"
exit 0
