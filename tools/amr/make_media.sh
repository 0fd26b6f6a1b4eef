#!/bin/sh
# Makes the AMR-NB and LPCM test files into $1/amr/: AMR-NB in all eight
# modes with sox, raw big-endian PCM with ffmpeg; one background job per
# file, as many at once as there are processors.
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/jobs.sh"
out="$1/amr"
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tmp="$out/.tmp.$$"
trap 'rm -f "$tmp".*' EXIT

# amr SOURCE_WAV MODE NAME: written beside, then moved into place.
amr() {
  sox "$1" -r 8000 -c 1 -t amr-nb -C "$2" "$tmp.$3" && mv "$tmp.$3" "$out/$3.amr"
}

# 20 s at 12.2 kbit/s: 1000 frames, 32,006 bytes, four 9600-byte pieces.
long() {
  ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*(300+20*t)*t):s=8000" -t 20 -ac 1 "$tmp.long.wav"
  amr "$tmp.long.wav" 7 long7
}

# LPCM: 48 kHz, FORMAT, CHANNELS, 0.7 s.
lpcm() {
  ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 0.7 -ac "$2" -f "$1" "$tmp.$1_$2" &&
    mv "$tmp.$1_$2" "$out/${1}_${2}ch.pcm"
}

job long
for fmt in s16be s24be s32be; do
  for ch in 1 2 6; do job lpcm "$fmt" "$ch"; done
done
# A gliding tone, so that samples differ along the file.
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*(300+200*t)*t):s=8000" -t 3 -ac 1 "$tmp.wav"
for mode in 0 1 2 3 4 5 6 7; do job amr "$tmp.wav" "$mode" "mode$mode"; done
jobs_wait
exit 0
