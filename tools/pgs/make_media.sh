#!/bin/sh
# Presentation-graphics media for the bitmap subtitle decoders: the full
# .sup scenario, a long one for benchmarks, and the full one muxed with a
# short video into a 192-byte-packet transport stream on PID 0x1200.
#   make_media.sh MEDIA_DIR
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
out="$1/pgs"
rm -rf "$out"
mkdir -p "$out"
cd "$out"

python3 "$here/make_sup.py" pg.sup --scenario full > pg.segments
python3 "$here/make_sup.py" long.sup --scenario long --count 30 > long.segments
ffmpeg -v error -y -f lavfi -i testsrc=size=320x180:rate=25 -t 5 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p v.mp4
ffmpeg -v error -y -i v.mp4 -i pg.sup -map 0:v -map 1:s -c copy -mpegts_m2ts_mode 1 \
  -streamid 1:0x1200 -f mpegts pg.m2ts
codec=$(ffprobe -v error -select_streams s -show_entries stream=codec_name,id -of csv=p=0 pg.m2ts | grep . | sort -u)
case "$codec" in
  hdmv_pgs_subtitle,0x1200) ;;
  *) echo "pg.m2ts: unexpected subtitle stream '$codec'" >&2; exit 1 ;;
esac
size=$(stat -c %s pg.m2ts)
if [ $((size % 192)) -ne 0 ]; then
  echo "pg.m2ts: $size bytes is not a whole number of 192-byte packets" >&2
  exit 1
fi
rm -f v.mp4
