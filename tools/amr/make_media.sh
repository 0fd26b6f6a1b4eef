#!/bin/sh
# Makes the AMR-NB and LPCM test files into $1/amr/: AMR-NB in all eight
# modes with sox, raw big-endian PCM with ffmpeg.
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
out="$1/amr"
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tmp="$out/.tmp.$$"
trap 'rm -f "$tmp" "$tmp.wav"' EXIT

# A gliding tone, so that samples differ along the file.
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*(300+200*t)*t):s=8000" -t 3 -ac 1 "$tmp.wav"
for mode in 0 1 2 3 4 5 6 7; do
  sox "$tmp.wav" -r 8000 -c 1 -t amr-nb -C "$mode" "$tmp" && mv "$tmp" "$out/mode$mode.amr"
done
# 20 s at 12.2 kbit/s: 1000 frames, 32,006 bytes, four 9600-byte pieces.
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*(300+20*t)*t):s=8000" -t 20 -ac 1 "$tmp.wav"
sox "$tmp.wav" -r 8000 -c 1 -t amr-nb -C 7 "$tmp" && mv "$tmp" "$out/long7.amr"

# LPCM: 48 kHz, 1, 2 and 6 channels, 16, 24 and 32 bits, 0.7 s.
for fmt in s16be s24be s32be; do
  for ch in 1 2 6; do
    ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 0.7 -ac "$ch" -f "$fmt" "$tmp" &&
      mv "$tmp" "$out/${fmt}_${ch}ch.pcm"
  done
done
exit 0
