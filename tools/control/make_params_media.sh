#!/bin/sh
# Test media for the video decoder parameters: a 60 s picture-only clip at a
# tiny size and rate (cut times over a whole minute) and two small images
# for logos and the cut-time image; ffmpeg's checksum of a trimmed picture.
#   make_params_media.sh OUTPUT_ROOT
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: make_params_media.sh OUTPUT_ROOT" >&2
  exit 2
fi
out="$1/control_params"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

ff -f lavfi -i testsrc2=size=64x48:rate=5 -t 60 \
   -c:v libx264 -preset veryfast -g 25 -bf 0 -pix_fmt yuv420p minute.mp4
# The first picture as a trim-out of (8, 8)-(40, 32) shows it.
ff -i minute.mp4 -vf crop=32:24:8:8 -frames:v 1 -pix_fmt yuv420p -f framemd5 minute.mp4.trim.framemd5
ff -f lavfi -i color=red:size=16x16 -frames:v 1 -f image2 -c:v png logo.png
ff -f lavfi -i color=blue:size=16x16 -frames:v 1 -f image2 -c:v gif logo.gif
