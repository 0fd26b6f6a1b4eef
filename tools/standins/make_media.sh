#!/bin/sh
# Test media for the outside splitters and decoders: short clips made by
# ffmpeg, with ffmpeg's own frame checksums and sound to compare against.
#   make_media.sh OUTPUT_ROOT          the test clips
#   make_media.sh OUTPUT_ROOT --bench  also the 1080p clip of the benchmark
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != "--bench" ]; }; then
  echo "usage: make_media.sh OUTPUT_ROOT [--bench]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
out="$1/standins"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

video="testsrc2=size=320x240:rate=25"
tone="sine=frequency=440:sample_rate=44100"
ff -f lavfi -i "$video" -f lavfi -i "$tone" -t 2 -c:v libx264 -preset veryfast -g 12 -bf 2 -pix_fmt yuv420p \
   -c:a aac -b:a 64k -shortest h264_aac.mp4
# The same with its index in front: cut short, it still opens.
ff -i h264_aac.mp4 -c copy -movflags +faststart front.mp4
ff -f lavfi -i "$video" -f lavfi -i "$tone" -t 2 -c:v mpeg4 -g 12 -b:v 600k -c:a libvorbis -q:a 2 -shortest \
   mpeg4_vorbis.mkv
# MPEG-2 video as a bare stream, with B pictures the decoder holds back.
ff -f lavfi -i "$video" -t 1 -c:v mpeg2video -g 6 -bf 2 -b:v 800k -f mpeg2video clip.m2v
ff -f lavfi -i "$video" -t 1 -c:v libx265 -x265-params log-level=none:bframes=0 -pix_fmt yuv420p -f hevc clip.hevc
# Five seconds to play on the audio clock, kept small.
ff -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "$tone" -t 5 -c:v libx264 -preset veryfast -g 25 \
   -pix_fmt yuv420p -c:a aac -b:a 48k -shortest clip5.mp4
# Two text subtitle cues (one of two lines, one not ASCII) as SubRip and
# ASS tracks in Matroska and as timed text in MP4.
printf '1\n00:00:00,200 --> 00:00:00,700\nFirst line\nsecond line\n\n2\n00:00:01,000 --> 00:00:01,500\nGr\303\274\303\237e \342\200\224 fin\n\n' > cues.srt
ff -f lavfi -i testsrc2=size=160x120:rate=25 -i cues.srt -i cues.srt -t 2 -map 0:v -map 1 -map 2 \
   -c:v mpeg4 -c:s:0 srt -c:s:1 ass subs.mkv
ff -f lavfi -i testsrc2=size=160x120:rate=25 -i cues.srt -t 2 -map 0:v -map 1 -c:v mpeg4 -c:s mov_text subs.mp4
# Bitmap subtitles: a graphics stream from the .sup writer, as it is and
# turned by ffmpeg into DVD sub-pictures, in Matroska; ffprobe's packets
# (stream, pts, size) to compare against.
python3 "$here/../pgs/make_sup.py" shows.sup --width 160 --height 120 --shows 0.2,1.0 --duration 0.5 >/dev/null
ff -f lavfi -i testsrc2=size=160x120:rate=25 -i shows.sup -t 2 -map 0:v -map 1 -map 1 -c:v mpeg4 \
   -c:s:0 copy -c:s:1 dvdsub bitmaps.mkv
ffprobe -v error -select_streams s -show_entries packet=stream_index,pts,size -of csv=p=0 bitmaps.mkv \
   > bitmaps.mkv.packets
ff -f lavfi -i "$tone" -t 1.5 -c:a libmp3lame -b:a 96k tone.mp3
ff -f lavfi -i "$tone" -t 1 -c:a pcm_s16le tone.wav

# ffmpeg's view: every picture as 4:2:0 and the sound as 16-bit PCM.
for f in h264_aac.mp4 mpeg4_vorbis.mkv clip.hevc clip5.mp4 clip.m2v; do
  ff -i "$f" -map 0:v -pix_fmt yuv420p -f framemd5 "$f.framemd5"
done
# The picture ffmpeg's accurate seek shows first: at 0, a key frame, mid-GOP
# (two places) and the last picture.
for f in h264_aac.mp4 mpeg4_vorbis.mkv; do
  for t in 0.00 0.96 1.30 1.20 1.96; do
    ff -ss "$t" -i "$f" -map 0:v -frames:v 1 -pix_fmt yuv420p -f framemd5 "$f.ss$t.framemd5"
  done
done
# Raw H.265 with B pictures and a key picture every 12 (open GOPs): no
# times, no index. ffmpeg cannot seek in it before decoding, so its picture
# at a time is the first one decoded from the start at or after it.
ff -f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -c:v libx265 \
   -x265-params log-level=none:keyint=12:min-keyint=12 -pix_fmt yuv420p -f hevc gop.hevc
ff -i gop.hevc -map 0:v -pix_fmt yuv420p -f framemd5 gop.hevc.framemd5
for t in 0.00 0.48 0.60 1.30 1.96; do
  ff -i gop.hevc -ss "$t" -map 0:v -frames:v 1 -pix_fmt yuv420p -f framemd5 "gop.hevc.ss$t.framemd5"
done
# Two sound tracks of two tones in two codecs, for track switches.
for f in two_tones.mkv two_tones.mp4; do
  ff -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
     -f lavfi -i sine=frequency=880:sample_rate=48000 -t 2 -map 0:v -map 1:a -map 2:a -c:v mpeg4 \
     -c:a:0 aac -b:a:0 48k -c:a:1 libmp3lame -b:a:1 64k -ac 1 -shortest "$f"
done
for f in h264_aac.mp4 mpeg4_vorbis.mkv tone.mp3 tone.wav; do
  ff -i "$f" -map 0:a -f s16le -acodec pcm_s16le "$f.s16"
done
# Blu-ray LPCM (mono 16-bit, stereo 16- and 24-bit) as a transport stream
# carries it: the packets' bytes one after another (each a frame with its
# header) and ffmpeg's decode.
for f in 1:s16 2:s16 2:s32; do
  name="lpcm_${f%%:*}ch_${f##*:}"
  ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 0.5 -ac "${f%%:*}" -sample_fmt "${f##*:}" \
     -c:a pcm_bluray -f mpegts -mpegts_m2ts_mode 1 "$name.m2ts"
  ff -i "$name.m2ts" -map 0:a -c copy -f data "$name.lpcm"
  ff -i "$name.m2ts" -map 0:a -f s16le -acodec pcm_s16le "$name.lpcm.s16"
  rm "$name.m2ts"
done

if [ $# -eq 2 ]; then
  ff -f lavfi -i "testsrc2=size=1920x1080:rate=25" -f lavfi -i "$tone" -t 10 -c:v libx264 -preset veryfast \
     -pix_fmt yuv420p -c:a aac -b:a 128k -shortest bench_1080p.mp4
fi
