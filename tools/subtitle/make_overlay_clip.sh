#!/bin/sh
# The video a text subtitle is drawn over: 6 s of one flat colour, 720x576
# shown at 16:9, no sound.
#   make_overlay_clip.sh OUTPUT_ROOT
set -eu
if [ $# -ne 1 ]; then
  echo "usage: make_overlay_clip.sh OUTPUT_ROOT" >&2
  exit 2
fi
out="$1/subtitle/overlay"
mkdir -p "$out"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=c=0x204060:size=720x576:rate=25 \
  -t 6 -vf setdar=16/9 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p "$out/clip576.mp4"
