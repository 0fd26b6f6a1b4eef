#!/bin/sh
# Test media for the playback engine: a 5 s H.264+AAC clip with ffmpeg's own
# picture checksums, sound and accurate-seek pictures to compare against.
#   make_media.sh OUTPUT_ROOT
set -eu
if [ $# -ne 1 ]; then
  echo "usage: make_media.sh OUTPUT_ROOT" >&2
  exit 2
fi
out="$1/control"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

ff -f lavfi -i "testsrc2=size=160x120:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 5 \
   -c:v libx264 -preset veryfast -g 12 -bf 2 -pix_fmt yuv420p -c:a aac -b:a 64k -shortest clip.mp4
ff -i clip.mp4 -map 0:v -pix_fmt yuv420p -f framemd5 clip.mp4.framemd5
ff -i clip.mp4 -map 0:a -f s16le -acodec pcm_s16le clip.mp4.s16
# The picture ffmpeg's accurate seek shows first (mid-GOP).
for t in 1.30 2.30; do
  ff -ss "$t" -i clip.mp4 -map 0:v -frames:v 1 -pix_fmt yuv420p -f framemd5 "clip.mp4.ss$t.framemd5"
done
