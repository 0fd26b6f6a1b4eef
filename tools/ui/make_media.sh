#!/bin/sh
# Test images for the window system's GDI and still-image decoder, made by
# ffmpeg into $1/ui/: a 13x7 picture (odd width, so most rows are padded)
# in every BMP depth and in the still-image formats, and ffmpeg's own
# decode of each as 32-bit BGRA (<name>.bgra).
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 <media folder>" >&2
  exit 2
fi
out="$1/ui"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

set -- bgra.bmp "-c:v bmp -pix_fmt bgra" bgr24.bmp "-c:v bmp -pix_fmt bgr24" \
  rgb565le.bmp "-c:v bmp -pix_fmt rgb565le" rgb555le.bmp "-c:v bmp -pix_fmt rgb555le" \
  pal8.bmp "-c:v bmp -pix_fmt pal8" rgb4_byte.bmp "-c:v bmp -pix_fmt rgb4_byte" \
  monob.bmp "-c:v bmp -pix_fmt monob" \
  rgba.png "-c:v png -pix_fmt rgba" pal8.png "-c:v png -pix_fmt pal8" \
  a.gif "-c:v gif" rgb24.tif "-c:v tiff -pix_fmt rgb24" \
  rgba_lzw.tif "-c:v tiff -pix_fmt rgba -compression_algo lzw" \
  a.jpg "-c:v mjpeg -pix_fmt yuvj420p -q:v 2"
n=$(($# / 2))
split="[0]split=$n"
i=0
while [ $i -lt $n ]; do split="$split[o$i]"; i=$((i + 1)); done
outs=""
i=0
names=""
while [ $# -gt 0 ]; do
  outs="$outs -map [o$i] -frames:v 1 $2 -f image2 $1"
  names="$names $1"
  i=$((i + 1))
  shift 2
done
# shellcheck disable=SC2086
ff -f lavfi -i "testsrc2=size=14x8,format=rgb24,crop=13:7:0:0" -filter_complex "$split" $outs
# Half-transparent blue, for blending.
ff -f lavfi -i "color=c=blue:size=4x4,format=rgba,geq=r=0:g=0:b=255:a=128" -frames:v 1 \
   -c:v png -f image2 blue.png

ins=""
maps=""
i=0
for f in $names; do
  ins="$ins -i $f"
  maps="$maps -map $i -f rawvideo -pix_fmt bgra $f.bgra"
  i=$((i + 1))
done
# shellcheck disable=SC2086
ff $ins $maps
