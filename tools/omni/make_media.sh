#!/bin/sh
# Test media for the general demultiplexer: short clips in the containers
# FFmpeg reads, each with ffmpeg's per-packet checksums of every stream and
# ffprobe's view of its streams and packets. Jobs run in parallel, as many
# at once as there are processors: first the clips, then what is made from
# them.
#   make_media.sh OUTPUT_ROOT
set -eu
tools="$(cd "$(dirname "$0")" && pwd)"
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
. "$tools/../common/jobs.sh"
out="$1/omni"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
patch() { python3 "$tools/ts_patch.py" "$@"; }

# reference FILE: ffprobe's streams, packets and extradata, and one
# per-packet checksum file of each stream (one ffmpeg run for all).
reference() {
  f=$1
  ffprobe -v error -show_entries \
    stream=index,id,codec_name,codec_tag_string,width,height,r_frame_rate,sample_rate,channels,bits_per_sample,time_base,start_time,extradata_size \
    -of csv=p=0:nk=0 "$f" > "$f.streams"
  ffprobe -v error -show_entries packet=stream_index,pts,dts,size,flags -of csv=p=0 "$f" > "$f.packets"
  ffprobe -v error -show_data -show_entries stream=index,extradata -show_data "$f" > "$f.extradata" 2>/dev/null || true
  n=$(grep "^index=" "$f.streams" | cut -d, -f1 | sort -u | wc -l)
  set --
  i=0
  while [ "$i" -lt "$n" ]; do
    set -- "$@" -map "0:$i" -c copy -f framemd5 "$f.s$i.framemd5"
    i=$((i + 1))
  done
  ff -i "$f" "$@"
}

# decoded FILE: what ffmpeg decodes, for the runs through the decoders and
# renderers.
decoded() {
  ff -i "$1" -map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p -f framemd5 "$1.video.framemd5" \
     -map 0:a:0 -f s16le "$1.s16"
}

video="testsrc2=size=320x240:rate=25"
tone="sine=frequency=440:sample_rate=44100"
tone48="sine=frequency=440:sample_rate=48000"
h264="-c:v libx264 -preset veryfast -g 25 -bf 2 -pix_fmt yuv420p"
job ff -f lavfi -i "$video" -f lavfi -i "$tone" -t 2 $h264 -c:a aac -b:a 96k clip.mp4
job ff -f lavfi -i "$video" -f lavfi -i "$tone" -t 2 $h264 -c:a libvorbis clip_vorbis.mkv
job ff -f lavfi -i "$video" -f lavfi -i "$tone" -t 2 -c:v mpeg4 -g 12 -bf 2 -c:a libmp3lame clip_mp3.mkv
job ff -f lavfi -i "$video" -f lavfi -i "$tone" -t 2 $h264 -c:a aac -b:a 96k clip.flv
job ff -f lavfi -i "$video" -f lavfi -i "$tone" -t 2 -c:v mpeg4 -g 12 -c:a libmp3lame clip.avi
job ff -f lavfi -i "$video" -f lavfi -i "$tone48" -t 2 -c:v mpeg2video -g 12 -bf 2 -c:a mp2 -f vob clip.mpg
job ff -f lavfi -i "$video" -f lavfi -i "$tone" -t 2 -c:v libtheora -g 12 -c:a libvorbis clip.ogg
job ff -f lavfi -i "$video" -f lavfi -i "$tone48" -t 2 $h264 -c:a mp2 clip.ts
# Two programs, 101 and 202, with their own video and audio (202's in French).
job ff -f lavfi -i "$video" -f lavfi -i "$tone48" \
   -f lavfi -i "testsrc=size=176x144:rate=25" -f lavfi -i "sine=frequency=880:sample_rate=48000" -t 2 \
   -map 0:v -map 1:a -map 2:v -map 3:a $h264 -c:a mp2 -metadata:s:a:1 language=fre \
   -program title=A:program_num=101:st=0:st=1 -program title=B:program_num=202:st=2:st=3 programs.ts
# Clips a live sender loops: other pictures and sizes each, key frames
# every 10 frames and no reordering, the same stream PIDs.
live="-c:v libx264 -preset veryfast -g 10 -bf 0 -pix_fmt yuv420p -c:a mp2"
job ff -f lavfi -i "testsrc2=size=160x120:rate=25" -f lavfi -i "$tone48" -t 2 $live live_a.ts
job ff -f lavfi -i "testsrc=size=176x144:rate=25" -f lavfi -i "sine=frequency=660:sample_rate=48000" -t 2 \
   $live live_b.ts
job ff -f lavfi -i "smptebars=size=128x96:rate=25" -f lavfi -i "sine=frequency=880:sample_rate=48000" -t 2 \
   $live live_c.ts
# A clip that takes over a live port: times 1,000 s on from any sender's.
job ff -f lavfi -i "testsrc=size=160x120:rate=25" -f lavfi -i "sine=frequency=660:sample_rate=48000" -t 1.6 \
   $live -output_ts_offset 1000 replacement.ts
# A clip across the 2^33 wrap.
job ff -f lavfi -i "$video" -f lavfi -i "$tone48" -t 2 $h264 -c:a mp2 -output_ts_offset 95442.5 wrap.ts
# A rate the frame duration is clamped for, and a file with subtitles only.
job ff -f lavfi -i "testsrc2=size=160x120:rate=240" -t 0.25 $h264 rate240.mp4
printf '1\n00:00:00,000 --> 00:00:01,000\nHello\n' > subtitle.srt
job ff -i subtitle.srt -c:s srt subtitle_only.mkv
jobs_wait

# Programs without service descriptions.
job patch drop-pids programs.ts nosdt.ts 0x11
# Broken time stamps: a 10 s jump and a 3 s step back, two clips joined; a
# program whose audio has no packets; random damage.
job patch shift clip.ts breaks.ts 2.1:10 2.8:-3
cat clip.ts clip.ts > joined.ts
job patch drop-pids clip.ts noaudio.ts 0x101
for seed in 1 2 3; do job patch damage clip.ts "damaged$seed.ts" "$seed"; done
for f in clip.mp4 clip_vorbis.mkv clip_mp3.mkv clip.flv clip.avi clip.mpg clip.ogg clip.ts programs.ts \
         rate240.mp4 wrap.ts live_a.ts live_b.ts live_c.ts replacement.ts; do
  job reference "$f"
done
job eval 'ffprobe -v error -show_programs -show_streams -of flat programs.ts > programs.ts.flat'
for f in clip.mp4 clip.ts; do job decoded "$f"; done
# accurate FILE T: the picture ffmpeg's accurate seek to T shows first.
accurate() {
  ff -ss "$2" -i "$1" -map 0:v:0 -frames:v 1 -pix_fmt yuv420p -f framemd5 "$1.ss$2.framemd5"
}
for f in clip.avi clip.mp4; do
  for t in 0.60 1.28; do job accurate "$f" "$t"; done
done
jobs_wait
