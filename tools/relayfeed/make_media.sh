#!/bin/sh
# Small streams for the push source's probe and delivery: make_media.sh OUTDIR
set -eu
if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
out="$1/relayfeed"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
av="-f lavfi -i testsrc=size=96x64:rate=10:duration=1 -f lavfi -i sine=frequency=440:duration=1"
codecs="-c:v mpeg2video -b:v 300k -c:a mp2 -b:a 64k"
[ -s "$out/clip.ts" ] || ff $av $codecs -f mpegts "$out/clip.ts"
[ -s "$out/clip.m2ts" ] || ff $av $codecs -f mpegts -mpegts_m2ts_mode 1 "$out/clip.m2ts"
[ -s "$out/clip.mpg" ] || ff $av $codecs -f vob "$out/clip.mpg"
[ -s "$out/clip.asf" ] || ff $av -c:v wmv2 -c:a wmav2 -f asf "$out/clip.asf"
