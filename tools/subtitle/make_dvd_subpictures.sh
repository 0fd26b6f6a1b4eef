#!/bin/sh
# DVD sub-pictures for the sub-picture decoder: spumux streams 0x20 and 0x21
# in an NTSC DVD clip, from four-colour PNGs. Stream 0x20: a framed bar
# (1.0-2.5 s) and a unit with a button (3.0-4.5 s); stream 0x21: a bar
# with a half-transparent colour (1.5-3.5 s). long.mpg carries 40 units,
# one a second, for benchmarks.
#   make_dvd_subpictures.sh MEDIA_DIR
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
out="$1/dvdsub"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
export VIDEO_FORMAT=NTSC

# png NAME X0 Y0 X1 Y1 INNER_ALPHA: white box with a 4-pixel blue frame and
# a red block, transparent around it; INNER_ALPHA is the white's alpha.
png() {
  inside="between(X,$2,$4)*between(Y,$3,$5)"
  frame="(lt(X,$2+4)+gt(X,$4-4)+lt(Y,$3+4)+gt(Y,$5-4))"
  red="between(X,$2+40,$2+100)*between(Y,$3+8,$5-8)"
  ffmpeg -v error -y -f lavfi -i "color=c=white:s=720x480,format=rgba" -frames:v 1 -vf \
    "geq=r='if($red,255,if($frame,0,255))':g='if($red+$frame,0,255)':b='if($red,0,255)':a='if($inside,if($red+$frame,255,$6),0)'" \
    -pix_fmt rgba "$1.png"
}
png bar 100 380 400 420 255
png button 200 100 520 180 255
png semi 300 300 620 340 128

ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 6 -target ntsc-dvd -an video.mpg
cat > s0.xml <<XML
<subpictures>
  <stream>
    <spu start="00:00:01.00" end="00:00:02.50" image="bar.png"/>
    <spu start="00:00:03.00" end="00:00:04.50" image="button.png">
      <button name="b1" x0="240" y0="120" x1="400" y1="160"/>
    </spu>
  </stream>
</subpictures>
XML
cat > s1.xml <<XML
<subpictures>
  <stream>
    <spu start="00:00:01.50" end="00:00:03.50" image="semi.png"/>
  </stream>
</subpictures>
XML
spumux -s 0 s0.xml < video.mpg > s0.mpg 2> s0.log
spumux -s 1 s1.xml < s0.mpg > subs.mpg 2> s1.log

ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 41 -target ntsc-dvd -b:v 400k \
  -maxrate 800k -an long_video.mpg
{
  echo "<subpictures><stream>"
  i=0
  while [ $i -lt 40 ]; do
    printf '<spu start="00:00:%02d.20" end="00:00:%02d.80" image="bar.png"/>\n' $i $i
    i=$((i + 1))
  done
  echo "</stream></subpictures>"
} > long.xml
spumux -s 0 long.xml < long_video.mpg > long.mpg 2> long.log
rm -f video.mpg s0.mpg long_video.mpg
