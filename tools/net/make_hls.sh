#!/bin/sh
# An on-demand HLS stream in three variants (H.264 + AAC, 8 s, a key frame
# and a segment each second): make_hls.sh OUTDIR -> OUTDIR/hls/master.m3u8
set -eu
if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
out="$1/hls"
[ -s "$out/master.m3u8" ] && exit 0
mkdir -p "$out"
cd "$out"
ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i testsrc=size=128x72:rate=25:duration=8 -f lavfi -i sine=frequency=440:duration=8 \
    -map 0:v -map 1:a -map 0:v -map 1:a -map 0:v -map 1:a \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \
    -b:v:0 600k -b:v:1 300k -b:v:2 150k -b:a:0 64k -b:a:1 48k -b:a:2 32k \
    -force_key_frames "expr:gte(t,n_forced*1)" \
    -f hls -hls_time 1 -hls_playlist_type vod -hls_segment_filename "v%v/seg%d.ts" \
    -master_pl_name master.m3u8 -var_stream_map "v:0,a:0 v:1,a:1 v:2,a:2" "v%v/index.m3u8"
