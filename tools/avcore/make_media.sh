#!/bin/sh
# Test media for Avcore: elementary streams made by ffmpeg, with ffmpeg's own
# per-frame checksums and ffprobe's view of them, plus still pictures. One
# background job per file, as many at once as there are processors.
#   make_media.sh OUTPUT_ROOT
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/jobs.sh"
out="$1/avcore"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

video="testsrc2=size=352x288:rate=25"
tones='-f lavfi -i sine=frequency=440:sample_rate=48000 -f lavfi -i sine=frequency=660:sample_rate=48000'

# video FILE FFMPEG_ARGS...: the stream, then its frame checksums as ffmpeg
# decodes them (pictures in the decoder's own format) and ffprobe's view.
video() {
  f=$1
  shift
  ff -f lavfi -i "$video" -t 2 "$@" "$f"
  ff -i "$f" -fps_mode passthrough -f framemd5 "$f.framemd5"
  ffprobe -v error -select_streams v:0 -show_entries stream=width,height,sample_aspect_ratio,display_aspect_ratio \
    -of default=noprint_wrappers=1 "$f" > "$f.probe"
}

# audio FILE CODEC SAMPLE_CODEC: one second of two tones, then its frame
# checksums interleaved in the decoder's own sample type.
audio() {
  ff $tones -filter_complex "[0:a][1:a]amerge=inputs=2[a]" -map "[a]" -t 1 -c:a "$2" -b:a 192k -f "$2" "$1"
  ff -i "$1" -c:a "$3" -f framemd5 "$1.framemd5"
}

# A packed ARGB canvas and ffmpeg's bicubic scaling of it.
canvas() {
  ff -f lavfi -i "testsrc2=size=100x50" -frames:v 1 -pix_fmt argb -f rawvideo canvas.argb
  for size in 200x100 64x30; do
    ff -f rawvideo -pix_fmt argb -s 100x50 -i canvas.argb -vf scale=${size%x*}:${size#*x}:flags=bicubic \
       -pix_fmt argb -f rawvideo "canvas_$size.argb"
  done
}

job video h264.h264 -c:v libx264 -preset veryfast -g 25 -bf 2 -aspect 16:9 -f h264
job video mpeg2.m2v -c:v mpeg2video -g 12 -bf 2 -b:v 1500k -aspect 16:9 -f mpeg2video
job video mpeg4.m4v -c:v mpeg4 -g 12 -bf 2 -b:v 800k -aspect 4:3 -f m4v
job video h263.h263 -c:v h263 -g 12 -b:v 500k -f h263
job audio mp2.mp2 mp2 pcm_s16le
job audio ac3.ac3 ac3 pcm_f32le
# Still pictures.
job ff -f lavfi -i "testsrc2=size=1920x1080" -frames:v 1 wide.jpg
job ff -f lavfi -i "testsrc2=size=64x64" -frames:v 1 square.png
job canvas
jobs_wait

# A file without video.
cp mp2.mp2 novideo.mp2
