#!/bin/sh
# A DVD-Video folder for the navigation benchmark in $1/disc: one long PAL
# title (a 10 s piece looped to two minutes, MPEG-2 and AC-3). Made once.
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 OUTPUT_DIR" >&2
  exit 2
fi
out="$1"
[ -f "$out/disc/VIDEO_TS/VTS_01_0.IFO" ] && exit 0
work="$out/.work.$$"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc2=rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -t 10 -target pal-dvd -g 12 -c:a ac3 -b:a 192k "$work/piece.mpg"
ff -stream_loop 11 -i "$work/piece.mpg" -map 0:v -map 0:a -c copy -f dvd "$work/long.mpg"
cat > "$work/disc.xml" <<XML
<dvdauthor dest="$work/disc">
  <vmgm><menus><video format="pal"/></menus></vmgm>
  <titleset><titles><video format="pal"/>
    <pgc><vob file="$work/long.mpg" chapters="0,30,60,90"/></pgc>
  </titles></titleset>
</dvdauthor>
XML
dvdauthor -x "$work/disc.xml" > "$work/dvdauthor.log" 2>&1 || { cat "$work/dvdauthor.log" >&2; exit 1; }
rm -rf "$out/disc"
mv "$work/disc" "$out/disc"
exit 0
