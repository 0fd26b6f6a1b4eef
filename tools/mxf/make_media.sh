#!/bin/sh
# Makes the MXF test media with Debian's ffmpeg into $1/mxf, one background
# job per file, as many at once as there are processors.
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/jobs.sh"
out="$1/mxf"
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
video() { echo "-f lavfi -i testsrc=size=$1:rate=$2"; }
tone="-f lavfi -i sine=frequency=440:sample_rate=48000"

# D-10 (IMX 30) with AES3 audio, and a small cut of it for the corruption test.
d10() {
  ff $(video 720x608 25) $tone -t 1 -c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 30M -minrate 30M -maxrate 30M \
    -bufsize 1200000 -rc_init_occupancy 1200000 -intra_vlc 1 -non_linear_quant 1 -dc 10 -flags +ildct+low_delay \
    -ps 1 -qmin 1 -qmax 3 -top 1 -c:a pcm_s16le -ac 2 -f mxf_d10 "$out/d10.mxf"
  ff -i "$out/d10.mxf" -t 0.12 -c copy -f mxf_d10 "$out/d10_small.mxf"
}

# The longest first.
# Three body partitions, each with its own index segment (fast open skips some).
job ff $(video 160x120 25) -t 22 -c:v mpeg2video -g 25 -bf 2 -f mxf "$out/partitions.mxf"
# OP-Atom: DNxHD video and PCM audio in files of their own.
job ff $(video 1920x1080 25) -t 1 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mxf_opatom "$out/atom_v.mxf"
job ff $tone -t 1.03 -c:a pcm_s16le -ac 1 -f mxf_opatom "$out/atom_a.mxf"
job d10
# OP1a: MPEG-2 long GOP with B-frames and 16-bit PCM.
job ff $(video 320x240 25) $tone -t 2 -c:v mpeg2video -g 12 -bf 2 -b:v 2M -c:a pcm_s16le -ac 2 -f mxf "$out/op1a_mpeg2.mxf"
# 29.97 fps with 24-bit audio: 48 kHz sample cycles of 1602/1601.
job ff $(video 320x240 30000/1001) $tone -t 1 -c:v mpeg2video -g 15 -bf 2 -c:a pcm_s24le -ac 2 -f mxf "$out/ntsc.mxf"
# 59.94 fps, intra only: ffmpeg's 48 kHz cycle is 801,801,800,801,801.
job ff $(video 160x120 60000/1001) $tone -t 0.5 -c:v mpeg2video -g 1 -c:a pcm_s16le -ac 1 -f mxf "$out/ntsc60.mxf"
# DV with PCM.
job ff $(video 720x576 25) $tone -t 1 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f mxf "$out/dv.mxf"
# H.264 and JPEG 2000 (the latter is refused by the splitter).
job ff $(video 320x240 25) -t 1 -c:v libx264 -pix_fmt yuv420p -f mxf "$out/h264.mxf"
# Runs of two B-pictures, in decode order in the index (no temporal offsets).
job ff $(video 160x120 25) -t 2 -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -f mxf "$out/h264_bf2.mxf"
job ff $(video 160x120 25) -t 0.2 -c:v jpeg2000 -f mxf "$out/j2k.mxf"
# Small files for the corruption test.
job ff $(video 96x64 25) $tone -t 0.5 -c:v mpeg2video -g 6 -bf 2 -c:a pcm_s16le -ac 1 -f mxf "$out/small.mxf"
# Two sound tracks (440 and 880 Hz) to switch between.
job ff $(video 96x64 25) $tone -f lavfi -i sine=frequency=880:sample_rate=48000 -t 0.5 \
   -map 0:v -map 1:a -map 2:a -c:v mpeg2video -g 6 -c:a pcm_s16le -ac 1 -f mxf "$out/two_audio.mxf"
jobs_wait
