#!/bin/sh
# Makes the ASF test files with ffmpeg into $1/asf/, one background job per
# file, as many at once as there are processors.
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/jobs.sh"
out="$1/asf"
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tmp="$out/.tmp.$$"
trap 'rm -f "$tmp".*' EXIT

# asf NAME FFMPEG_ARGS...: written beside, then moved into place.
asf() {
  name=$1
  shift
  ff "$@" "$tmp.$name.asf" && mv "$tmp.$name.asf" "$out/$name.asf"
}

# Written to a pipe, the muxer marks the file as broadcast (not seekable).
broadcast() {
  ff -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=660:sample_rate=22050 \
     -t 4 -c:v wmv2 -g 25 -c:a wmav2 -f asf pipe:1 > "$tmp.broadcast" &&
    mv "$tmp.broadcast" "$out/broadcast.asf"
}

# 1080p with long GOPs: large key frames fragmented over many packets (the
# longest, so first).
job asf hd_longgop -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=frequency=550 -t 6 \
   -c:v wmv2 -g 100 -b:v 6M -c:a wmav2

# WMV2 + WMAv2; a seekable output gets a simple index.
job asf wmv2_wmav2 -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 \
   -t 8 -c:v wmv2 -g 25 -b:v 400k -c:a wmav2 -b:a 64k

job broadcast

# MS-MPEG4v2 in small packets: most frames span several packets.
job asf msmpeg4v2_small -f lavfi -i testsrc2=size=352x288:rate=25 -t 4 -c:v msmpeg4v2 -g 50 -b:v 600k \
   -packet_size 400

# Audio only, WMAv1.
job asf wmav1_audio -f lavfi -i sine=frequency=330:sample_rate=22050 -t 6 -c:a wmav1 -b:a 48k

# WMV1 video only, with a non-square sample aspect ratio in the metadata.
job asf wmv1_sar -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -vf setsar=4/3 -c:v wmv1 -g 12

# The streaming variant wraps the header in chunks: not a plain ASF file.
job asf asf_stream -f lavfi -i sine=frequency=440 -t 1 -c:a wmav2 -f asf_stream
jobs_wait
exit 0
