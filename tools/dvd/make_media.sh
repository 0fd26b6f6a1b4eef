#!/bin/sh
# Test media for the DVD-Video source: a small authored disc in $1/dvd/disc
# with two title sets (PAL and NTSC), several titles and chapters, video
# manager and title set menus, two AC-3 tracks of different tones and, on the
# PAL title set, two sub-picture streams; beside it, patched copies in
# $1/dvd/disc_angles, disc_split and disc_noifo (see patch_disc.py).
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
out="$1/dvd"
work="$out/.work.$$"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# Clip: FORMAT SECONDS VIDEO_SOURCE OUTPUT [TONE ...] (one AC-3 track per tone).
clip() {
  target="$1"; secs="$2"; src="$3"; dst="$4"; shift 4
  inputs="-f lavfi -i $src"
  maps="-map 0:v"
  n=1
  for tone in "$@"; do
    inputs="$inputs -f lavfi -i sine=frequency=$tone:sample_rate=48000"
    maps="$maps -map $n:a"
    n=$((n + 1))
  done
  # shellcheck disable=SC2086
  ff $inputs $maps -t "$secs" -target "$target" -g 12 -c:a ac3 -b:a 128k "$dst"
}

clip pal-dvd 3 testsrc=rate=25 "$work/pal.mpg" 440 880
clip pal-dvd 2 testsrc2=rate=25 "$work/pal2.mpg" 660 330
clip pal-dvd 1 smptebars=rate=25 "$work/palmenu.mpg" 550
# Sub-picture: NAME BOX (a white box on the transparent black of a PNG).
subimage() {
  ff -f lavfi -i "color=black:s=200x60,drawbox=$2:color=white:t=fill" -frames:v 1 \
    -pix_fmt rgb24 "$work/$1.png"
}
subimage sub1 x=20:y=10:w=160:h=40
subimage sub2 x=0:y=0:w=80:h=60
# Muxes IMAGE shown from START to END as sub-picture stream N of IN into OUT.
spu() {
  cat > "$work/spu.xml" <<XML
<subpictures format="PAL"><stream><spu start="$4" end="$5" image="$work/$3.png"
  transparent="000000" xoffset="100" yoffset="400"/></stream></subpictures>
XML
  spumux -s "$1" "$work/spu.xml" < "$2" > "$2.spu" 2> "$work/spumux.log" ||
    { cat "$work/spumux.log" >&2; exit 1; }
  mv "$2.spu" "$2"
}
spu 0 "$work/pal.mpg" sub1 00:00:00.50 00:00:02.00
spu 1 "$work/pal.mpg" sub2 00:00:01.00 00:00:02.50

clip ntsc-dvd 2 testsrc=rate=30000/1001 "$work/ntsc.mpg" 440 990
clip ntsc-dvd 1 smptebars=rate=30000/1001 "$work/ntscmenu.mpg" 550

cat > "$work/disc.xml" <<XML
<dvdauthor dest="$work/disc">
  <vmgm>
    <menus><video format="pal"/><pgc entry="title"><vob file="$work/palmenu.mpg"/><post>jump title 1;</post></pgc></menus>
  </vmgm>
  <titleset>
    <menus><video format="pal"/><pgc entry="root"><vob file="$work/palmenu.mpg"/><post>jump title 1;</post></pgc></menus>
    <titles>
      <video format="pal"/>
      <audio lang="en"/><audio lang="de"/>
      <subpicture lang="en"/><subpicture lang="de"/>
      <pgc><vob file="$work/pal.mpg" chapters="0,1.5"/></pgc>
      <pgc><vob file="$work/pal2.mpg" chapters="0"/><vob file="$work/pal.mpg" chapters="0,2"/></pgc>
    </titles>
  </titleset>
  <titleset>
    <menus><video format="ntsc"/><pgc entry="root"><vob file="$work/ntscmenu.mpg"/><post>jump title 1;</post></pgc></menus>
    <titles>
      <video format="ntsc"/>
      <audio lang="fr"/><audio lang="es"/>
      <pgc><vob file="$work/ntsc.mpg" chapters="0,1"/></pgc>
    </titles>
  </titleset>
</dvdauthor>
XML
dvdauthor -x "$work/disc.xml" > "$work/dvdauthor.log" 2>&1 || { cat "$work/dvdauthor.log" >&2; exit 1; }
# Variants dvdauthor cannot make: an angle block, a split title video, a
# missing information file.
for kind in angles split noifo; do
  python3 "$(dirname "$0")/patch_disc.py" "$kind" "$work/disc" "$work/disc_$kind"
done
for d in disc disc_angles disc_split disc_noifo; do
  rm -rf "${out:?}/$d"
  mv "$work/$d" "$out/$d"
done
exit 0
