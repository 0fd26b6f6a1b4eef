#!/bin/sh
# Test media for Soundcore: Layer II streams from ffmpeg's mp2 encoder and from
# twolame, Layer I streams from the tests' own writer (checked here against
# ffmpeg's decoder), each with reference PCM from ffmpeg and from mpg123.
# Usage: make_media.sh MEDIA_DIR MAKE_LAYER1
# Writes MEDIA_DIR/soundcore/cases.txt: name file channels ffmpeg-ref mpg123-ref
# ("-" where a decoder cannot read the file).
set -eu
if [ $# -ne 2 ] || [ "${1#-}" != "$1" ] || [ "${2#-}" != "$2" ]; then
  echo "usage: $0 MEDIA_DIR MAKE_LAYER1" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
out="$1/soundcore"
writer="$2"
mkdir -p "$out"
cd "$out"
cases=cases.txt.part
: > "$cases"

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
  echo "$name $file $ch $ffref $name.mpg123.s16" >> "$cases"
}

ff -f lavfi -i "anoisesrc=d=1:c=pink:a=0.4:seed=7" -f lavfi -i "sine=f=997:d=1" \
   -filter_complex "[0][1]amerge=inputs=2" -ar 48000 -y src.wav

ext=0
for rate in 16000 22050 24000 32000 44100 48000; do
  ff -i src.wav -ar "$rate" -y "src$rate.wav"

  # ffmpeg's encoder: stereo and mono.
  if [ "$rate" -ge 32000 ]; then rates="96k 192k"; else rates="32k 64k"; fi
  for ch in 1 2; do
    name="ff_${rate}_$ch"
    bitrate=$(echo $rates | cut -d' ' -f$ch)
    ff -i "src$rate.wav" -ac "$ch" -c:a mp2 -b:a "$bitrate" -y "$name.mp2"
    ref "$name" "$name.mp2" "$rate" "$ch"
  done

  # twolame: every channel mode, with and without CRC. Joint stereo switches
  # modes between frames, so ffmpeg reads it through the WAV wrapper.
  for mode in s j d m; do
    for crc in 0 1; do
      name="tl_${rate}_${mode}_crc$crc"
      prot=""; [ "$crc" = 1 ] && prot="-p"
      ch=2; [ "$mode" = m ] && ch=1
      twolame --quiet -m "$mode" $prot "src$rate.wav" "$name.mp2"
      ref "$name" "$name.mp2" "$rate" "$ch" wrap
    done
  done

  # Layer I from the test writer; ffmpeg must read every frame of it.
  for mode in s j d m; do
    for crc in 0 1; do
      name="l1_${rate}_${mode}_crc$crc"
      ch=2; [ "$mode" = m ] && ch=1
      frames=12
      "$writer" "$name.mp1" "$rate" "$mode" "$ext" "$crc" 14 "$frames" "$rate$crc$ext"
      ext=$(( (ext + 1) % 4 ))
      ref "$name" "$name.mp1" "$rate" "$ch"
      got=$(stat -c %s "$name.ffmpeg.s16")
      if [ "$got" -ne $((frames * 384 * ch * 2)) ]; then
        echo "ffmpeg decoded $got bytes of $name.mp1" >&2
        exit 1
      fi
    done
  done
done

# Free format: ffmpeg's reader cannot size these frames, mpg123 can.
twolame --quiet --freeformat -b 200 src48000.wav tl_free.mp2
ref tl_free tl_free.mp2 48000 2 none
"$writer" l1_free.mp1 44100 s 0 0 0 12 99
ref l1_free l1_free.mp1 44100 2 none

# A full-scale square wave for the output range.
ff -f lavfi -i "aevalsrc=if(lt(mod(t*441\,1)\,0.5)\,1\,-1):s=44100:d=0.5" -c:a mp2 -b:a 256k -y square.mp2

# The CRC streams without their fourth frame: what the frames around a
# damaged frame decode to.
for file in tl_48000_s_crc1.mp2 tl_22050_m_crc1.mp2 l1_44100_s_crc1.mp1; do
  python3 "$here/cut_frame.py" "$file" "cut3_$file" 3
  mpg123 -q -s "cut3_$file" > "cut3_${file%.*}.mpg123.s16"
done

# A cover picture for an ID3v2 tag (its comment marker is FF FE).
ff -f lavfi -i "testsrc=s=64x64:d=1" -frames:v 1 -y cover.jpg

mv "$cases" cases.txt
