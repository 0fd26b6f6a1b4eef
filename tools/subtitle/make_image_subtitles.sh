#!/bin/sh
# Image subtitles: a VobSub .idx/.sub pair (spumux, then ffmpeg into Matroska
# and mkvextract) and an AVI with a DivX XSUB stream (ffmpeg from the same pictures).
#   make_image_subtitles.sh MEDIA_DIR
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
out="$1/subtitle/image"
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# Three pictures: a white bar on a transparent ground, three widths.
for w in 300 200 260; do
  ffmpeg -v error -y -f lavfi -i "color=c=white:s=320x48,format=rgba" -frames:v 1 \
    -vf "geq=r=255:g=255:b=255:a='if(between(X\,10\,$w)*between(Y\,10\,38)\,255\,0)'" \
    -pix_fmt rgba "bar$w.png"
done
ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 12 -target ntsc-dvd -an video.mpg
cat > subs.xml <<XML
<subpictures>
  <stream>
    <spu start="00:00:01.00" end="00:00:03.50" image="bar300.png" yoffset="400" xoffset="200"/>
    <spu start="00:00:04.20" end="00:00:06.00" image="bar200.png" yoffset="400" xoffset="200"/>
    <spu start="00:00:08.00" end="00:00:10.40" image="bar260.png" yoffset="400" xoffset="200"/>
  </stream>
</subpictures>
XML
spumux -s 0 subs.xml < video.mpg > withsubs.mpg 2> spumux.log
# ffmpeg carries the DVD sub-pictures into Matroska; mkvextract writes the pair.
ffmpeg -v error -y -i withsubs.mpg -map 0:s -c copy -copyts withsubs.mkv
track=$(mkvmerge -J withsubs.mkv | python3 -c 'import json,sys; print([t["id"] for t in json.load(sys.stdin)["tracks"] if t["type"]=="subtitles"][0])')
mkvextract withsubs.mkv tracks -q "$track:vobsub.idx"
ffmpeg -v error -y -i withsubs.mpg -map 0:v -map 0:s -t 12 -s 352x240 -c:v mpeg4 -q:v 10 -c:s xsub xsub.avi
rm -f video.mpg withsubs.mpg withsubs.mkv
