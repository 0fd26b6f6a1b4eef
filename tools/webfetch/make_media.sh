#!/bin/sh
# Small containers for the URL source's content probe: make_media.sh OUTDIR
set -eu
if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
out="$1/webfetch"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
v="-f lavfi -i testsrc=size=64x48:rate=5:duration=0.4"
a="-f lavfi -i sine=frequency=440:duration=0.4"
[ -s "$out/clip.flv" ] || ff $v -c:v flv "$out/clip.flv"
[ -s "$out/clip.mp4" ] || ff $v -c:v mpeg4 "$out/clip.mp4"
[ -s "$out/clip.mkv" ] || ff $v -c:v mpeg4 "$out/clip.mkv"
[ -s "$out/clip.avi" ] || ff $v -c:v mpeg4 "$out/clip.avi"
[ -s "$out/clip.wav" ] || ff $a "$out/clip.wav"
[ -s "$out/clip.ogg" ] || ff $a -c:a flac "$out/clip.ogg"
[ -s "$out/clip.flac" ] || ff $a "$out/clip.flac"
[ -s "$out/clip.asf" ] || ff $v -c:v wmv2 "$out/clip.asf"
[ -s "$out/clip.mxf" ] || ff $v -c:v mpeg2video -r 25 "$out/clip.mxf"
[ -s "$out/clip.ts" ] || ff $v -c:v mpeg2video "$out/clip.ts"
if [ ! -s "$out/list.m3u8" ]; then
    printf '#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\nclip.ts\n#EXT-X-ENDLIST\n' > "$out/list.m3u8"
fi
"$(dirname "$0")/../net/make_hls.sh" "$out"
