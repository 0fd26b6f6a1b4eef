#!/bin/sh
# Makes the stand-in filters' test files with ffmpeg into $1/host/.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 <media folder>" >&2
  exit 2
fi
out="$1/host"
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# Half a second of stereo 16-bit tone, and what ffmpeg decodes from it.
ff -f lavfi -i "sine=frequency=440:sample_rate=44100" -f lavfi -i "sine=frequency=660:sample_rate=44100" \
   -filter_complex amerge=inputs=2 -t 0.5 -c:a pcm_s16le "$out/tone_s16.wav"
ff -i "$out/tone_s16.wav" -f s16le "$out/tone_s16.raw"
# Mono 32-bit float.
ff -f lavfi -i "sine=frequency=300:sample_rate=22050" -t 0.5 -c:a pcm_f32le "$out/tone_f32.wav"
ff -i "$out/tone_f32.wav" -f f32le "$out/tone_f32.raw"
