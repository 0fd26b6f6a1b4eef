#!/bin/sh
# Test media for Avcore: elementary streams made by ffmpeg, with ffmpeg's own
# per-frame checksums and ffprobe's view of them, plus still pictures.
#   make_media.sh OUTPUT_ROOT
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
out="$1/avcore"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

video="testsrc2=size=352x288:rate=25"
ff -f lavfi -i "$video" -t 2 -c:v mpeg2video -g 12 -bf 2 -b:v 1500k -aspect 16:9 -f mpeg2video mpeg2.m2v
ff -f lavfi -i "$video" -t 2 -c:v mpeg4 -g 12 -bf 2 -b:v 800k -aspect 4:3 -f m4v mpeg4.m4v
ff -f lavfi -i "$video" -t 2 -c:v libx264 -preset veryfast -g 25 -bf 2 -aspect 16:9 -f h264 h264.h264
ff -f lavfi -i "$video" -t 2 -c:v h263 -g 12 -b:v 500k -f h263 h263.h263
ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -f lavfi -i "sine=frequency=660:sample_rate=48000" \
   -filter_complex "[0:a][1:a]amerge=inputs=2[a]" -map "[a]" -t 1 -c:a mp2 -b:a 192k -f mp2 mp2.mp2
ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -f lavfi -i "sine=frequency=660:sample_rate=48000" \
   -filter_complex "[0:a][1:a]amerge=inputs=2[a]" -map "[a]" -t 1 -c:a ac3 -b:a 192k -f ac3 ac3.ac3

# Frame checksums as ffmpeg decodes them: pictures in the decoder's own
# format, audio interleaved in its own sample type.
for f in mpeg2.m2v mpeg4.m4v h264.h264 h263.h263; do
  ff -i "$f" -fps_mode passthrough -f framemd5 "$f.framemd5"
  ffprobe -v error -select_streams v:0 -show_entries stream=width,height,sample_aspect_ratio,display_aspect_ratio \
    -of default=noprint_wrappers=1 "$f" > "$f.probe"
done
ff -i mp2.mp2 -c:a pcm_s16le -f framemd5 mp2.mp2.framemd5
ff -i ac3.ac3 -c:a pcm_f32le -f framemd5 ac3.ac3.framemd5

# Still pictures and a file without video.
ff -f lavfi -i "testsrc2=size=1920x1080" -frames:v 1 wide.jpg
ff -f lavfi -i "testsrc2=size=64x64" -frames:v 1 square.png
cp mp2.mp2 novideo.mp2

# A packed ARGB canvas and ffmpeg's bicubic scaling of it.
ff -f lavfi -i "testsrc2=size=100x50" -frames:v 1 -pix_fmt argb -f rawvideo canvas.argb
ff -f rawvideo -pix_fmt argb -s 100x50 -i canvas.argb -vf scale=200:100:flags=bicubic -pix_fmt argb \
   -f rawvideo canvas_200x100.argb
ff -f rawvideo -pix_fmt argb -s 100x50 -i canvas.argb -vf scale=64:30:flags=bicubic -pix_fmt argb \
   -f rawvideo canvas_64x30.argb
