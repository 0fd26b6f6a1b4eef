#!/bin/sh
# Test media for Soundcore: Layer II streams from ffmpeg's mp2 encoder and from
# twolame, Layer I streams from the tests' own writer (checked here against
# ffmpeg's decoder), each with reference PCM from ffmpeg and from mpg123.
# Usage: make_media.sh MEDIA_DIR MAKE_LAYER1
# Writes MEDIA_DIR/soundcore/cases.txt: name file channels ffmpeg-ref mpg123-ref
# ("-" where a decoder cannot read the file). Each case is made by a job of
# its own, as many at once as there are processors.
set -eu
if [ $# -ne 2 ] || [ "${1#-}" != "$1" ] || [ "${2#-}" != "$2" ]; then
  echo "usage: $0 MEDIA_DIR MAKE_LAYER1" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/jobs.sh"
out="$1/soundcore"
writer="$2"
mkdir -p "$out"
cd "$out"
# The cases in the order cases.txt lists them; each job writes NAME.case.
order=""

ff() { ffmpeg -nostdin -hide_banner -loglevel error "$@"; }

# ref NAME FILE RATE CHANNELS [wrap|direct|none]
ref() {
  name=$1 file=$2 rate=$3 ch=$4 how=${5:-direct}
  ffref=-
  case $how in
    direct) ff -i "$file" -f s16le -y "$name.ffmpeg.s16"; ffref="$name.ffmpeg.s16" ;;
    wrap)
      python3 "$here/wrap_wav.py" "$file" "$name.wav" "$rate" "$ch"
      ff -i "$name.wav" -f s16le -y "$name.ffmpeg.s16"
      rm -f "$name.wav"
      ffref="$name.ffmpeg.s16" ;;
  esac
  mpg123 -q -s "$file" > "$name.mpg123.s16"
  echo "$name $file $ch $ffref $name.mpg123.s16" > "$name.case"
}

# ffmpeg's encoder: NAME RATE CHANNELS BITRATE
ffmpeg_case() {
  ff -i "src$2.wav" -ac "$3" -c:a mp2 -b:a "$4" -y "$1.mp2"
  ref "$1" "$1.mp2" "$2" "$3"
}

# twolame: NAME RATE MODE CRC. Joint stereo switches modes between frames,
# so ffmpeg reads it through the WAV wrapper.
twolame_case() {
  prot=""; [ "$4" = 1 ] && prot="-p"
  ch=2; [ "$3" = m ] && ch=1
  twolame --quiet -m "$3" $prot "src$2.wav" "$1.mp2"
  ref "$1" "$1.mp2" "$2" "$ch" wrap
}

# Layer I from the test writer: NAME RATE MODE CRC EXT; ffmpeg must read
# every frame of it.
layer1_case() {
  ch=2; [ "$3" = m ] && ch=1
  frames=12
  "$writer" "$1.mp1" "$2" "$3" "$5" "$4" 14 "$frames" "$2$4$5"
  ref "$1" "$1.mp1" "$2" "$ch"
  got=$(stat -c %s "$1.ffmpeg.s16")
  if [ "$got" -ne $((frames * 384 * ch * 2)) ]; then
    echo "ffmpeg decoded $got bytes of $1.mp1" >&2
    exit 1
  fi
}

# Free format: ffmpeg's reader cannot size these frames, mpg123 can.
free_twolame_case() {
  twolame --quiet --freeformat -b 200 src48000.wav tl_free.mp2
  ref tl_free tl_free.mp2 48000 2 none
}
free_layer1_case() {
  "$writer" l1_free.mp1 44100 s 0 0 0 12 99
  ref l1_free l1_free.mp1 44100 2 none
}

# A CRC stream without its fourth frame: what the frames around a damaged
# frame decode to.
cut_case() {
  python3 "$here/cut_frame.py" "$1" "cut3_$1" 3
  mpg123 -q -s "cut3_$1" > "cut3_${1%.*}.mpg123.s16"
}

ff -f lavfi -i "anoisesrc=d=1:c=pink:a=0.4:seed=7" -f lavfi -i "sine=f=997:d=1" \
   -filter_complex "[0][1]amerge=inputs=2" -ar 48000 -y src.wav

rates="16000 22050 24000 32000 44100 48000"
for rate in $rates; do job ff -i src.wav -ar "$rate" -y "src$rate.wav"; done
jobs_wait

ext=0
for rate in $rates; do
  if [ "$rate" -ge 32000 ]; then bitrates="96k 192k"; else bitrates="32k 64k"; fi
  for ch in 1 2; do
    name="ff_${rate}_$ch"
    order="$order $name"
    job ffmpeg_case "$name" "$rate" "$ch" "$(echo $bitrates | cut -d' ' -f$ch)"
  done
  for mode in s j d m; do
    for crc in 0 1; do
      name="tl_${rate}_${mode}_crc$crc"
      order="$order $name"
      job twolame_case "$name" "$rate" "$mode" "$crc"
    done
  done
  for mode in s j d m; do
    for crc in 0 1; do
      name="l1_${rate}_${mode}_crc$crc"
      order="$order $name"
      job layer1_case "$name" "$rate" "$mode" "$crc" "$ext"
      ext=$(( (ext + 1) % 4 ))
    done
  done
done
order="$order tl_free l1_free"
job free_twolame_case
job free_layer1_case

# A full-scale square wave for the output range.
job ff -f lavfi -i "aevalsrc=if(lt(mod(t*441\,1)\,0.5)\,1\,-1):s=44100:d=0.5" -c:a mp2 -b:a 256k -y square.mp2

# A cover picture for an ID3v2 tag (its comment marker is FF FE).
job ff -f lavfi -i "testsrc=s=64x64:d=1" -frames:v 1 -y cover.jpg
jobs_wait

for file in tl_48000_s_crc1.mp2 tl_22050_m_crc1.mp2 l1_44100_s_crc1.mp1; do job cut_case "$file"; done
jobs_wait

for name in $order; do cat "$name.case"; done > cases.txt.part
for name in $order; do rm -f "$name.case"; done
mv cases.txt.part cases.txt
