#!/bin/sh
# Test media for the playback engine: a 5 s H.264+AAC clip and 2 s clips of
# the same pictures and tone in the other containers the player plays, with
# ffmpeg's own picture checksums, sound and accurate-seek pictures to compare
# against.
#   make_media.sh OUTPUT_ROOT
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: make_media.sh OUTPUT_ROOT" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
out="$1/control"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
pictures() { echo "-f lavfi -i testsrc2=size=160x120:rate=25"; }
tone() { echo "-f lavfi -i sine=frequency=440:sample_rate=44100"; }
# Every decoded picture, as decoded (a muxer's odd timestamps drop none).
checksums() { ff -i "$1" -map 0:v -pix_fmt yuv420p -fps_mode passthrough -f framemd5 "$1.framemd5"; }

ff $(pictures) $(tone) -t 5 \
   -c:v libx264 -preset veryfast -g 12 -bf 2 -pix_fmt yuv420p -c:a aac -b:a 64k -shortest clip.mp4
checksums clip.mp4
# The sound as ffmpeg decodes it, 16-bit.
sound() { ff -i "$1" -map 0:a -f s16le -acodec pcm_s16le "$1.s16"; }
sound clip.mp4
picture_size() {
  ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$1" > "$1.size"
}
# The picture ffmpeg's accurate seek shows first (mid-GOP): its checksum and
# its pixels in 32 bits, converted with each chroma sample taken as it is
# (no interpolation), as a renderer without filtering does. A raw stream
# ffmpeg cannot seek in is decoded up to the time instead.
accurate() {
  ff -ss "$2" -i "$1" -map 0:v -frames:v 1 -pix_fmt yuv420p -f framemd5 "$1.ss$2.framemd5"
  at="-ss $2 -i $1"
  if ! grep -qv '^#' "$1.ss$2.framemd5"; then
    at="-i $1 -ss $2"
    ff $at -map 0:v -frames:v 1 -pix_fmt yuv420p -f framemd5 "$1.ss$2.framemd5"
  fi
  ff $at -map 0:v -frames:v 1 -sws_flags neighbor+accurate_rnd+bitexact+full_chroma_int \
     -pix_fmt bgra -f rawvideo "$1.ss$2.bgra"
  picture_size "$1"
}
for t in 1.28 1.30 2.30; do
  accurate clip.mp4 "$t"
done
# The picture shown at a time counted in showing order (25 a second): the
# reference where the file's index gives no reordering, so that ffmpeg's seek
# guesses the times from decode order and lands early.
shown_at() {
  sel="select=eq(n\\,$3)"
  ff -i "$1" -map 0:v -vf "$sel" -frames:v 1 -pix_fmt yuv420p -f framemd5 "$1.ss$2.framemd5"
  ff -i "$1" -map 0:v -vf "$sel" -frames:v 1 \
     -sws_flags neighbor+accurate_rnd+bitexact+full_chroma_int -pix_fmt bgra -f rawvideo "$1.ss$2.bgra"
  picture_size "$1"
}

# The other containers, 2 s each.
h264="-c:v libx264 -preset veryfast -g 12 -bf 2 -pix_fmt yuv420p"
ff $(pictures) $(tone) -t 2 $h264 -c:a aac -b:a 64k -shortest clip.mkv
ff -i clip.mkv -c copy clip.flv
ff -i clip.mkv -c copy -f mpegts clip.ts
ff $(pictures) $(tone) -t 2 -c:v wmv2 -b:v 400k -c:a wmav2 -b:a 64k -shortest clip.asf
ff $(pictures) $(tone) -t 2 -c:v mpeg4 -q:v 4 -c:a libmp3lame -b:a 64k -shortest clip.avi
ff $(pictures) $(tone) -t 2 -c:v mpeg2video -g 12 -bf 2 -b:v 1M -c:a pcm_s16le -ar 48000 -ac 2 -shortest \
   -f mxf clip_mpeg2.mxf
ff $(pictures) -t 2 $h264 -f mxf clip_h264.mxf
ff $(pictures) -t 2 -c:v libx265 -x265-params log-level=none -pix_fmt yuv420p -f hevc clip.hevc
for f in clip.mkv clip.flv clip.ts clip.asf clip.avi clip_mpeg2.mxf; do
  sound "$f"
done
for f in clip.mkv clip.flv clip.ts clip.asf clip.avi clip_mpeg2.mxf clip_h264.mxf clip.hevc; do
  checksums "$f"
  if [ "$f" = clip_h264.mxf ]; then shown_at "$f" 1.28 32; else accurate "$f" 1.28; fi
done

# For the live session: long enough that 50 pictures follow the key frame a
# late joiner starts from.
ff $(pictures) $(tone) -t 10 \
   -c:v libx264 -preset veryfast -g 12 -bf 2 -pix_fmt yuv420p -c:a aac -b:a 64k -shortest live.mp4
checksums live.mp4
picture_size live.mp4

# Over 1 MB (noise keeps it from compressing), its index first: a server can
# stall once playing has begun.
ff -f lavfi -i "testsrc2=size=160x120:rate=25,noise=alls=30:allf=t" -t 3 -c:v libx264 \
   -preset ultrafast -crf 8 -g 12 -pix_fmt yuv420p -movflags +faststart noisy.mp4

# Sound only.
ff $(tone) -t 2 -c:a libmp3lame -b:a 64k clip.mp3
ff $(tone) -t 2 -ac 2 -c:a pcm_s16le clip.wav
for f in clip.mp3 clip.wav; do
  sound "$f"
done
ff $(tone) -t 2 -ar 8000 -ac 1 tone8k.wav
sox tone8k.wav -r 8000 -c 1 -t amr-nb -C 7 clip.amr
rm -f tone8k.wav
sound clip.amr

# One rendition of an on-demand HLS stream, and the pictures of its segments.
sh "$here/../net/make_hls.sh" .
checksums hls/v0/index.m3u8
sound hls/v0/index.m3u8
accurate hls/v0/index.m3u8 1.28

# A DVD-Video folder with one title of 1 s, and the pictures of its video.
ff -f lavfi -i testsrc2=rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 \
   -target pal-dvd -g 12 -c:a ac3 -b:a 128k title.mpg
checksums title.mpg
accurate title.mpg 0.52
# Samples at 48 kHz of the first audio stream before the first picture.
lead_samples() {
  ffprobe -v error -show_entries stream=codec_type,start_time -of csv=p=0 "$1" |
    awk -F, '$1 == "video" && v == "" { v = $2 } $1 == "audio" && a == "" { a = $2 }
             END { printf "%d", (v - a) * 48000 + 0.5 }'
}
# The title plays from its first picture: the sound before it is not heard.
skip=$(lead_samples title.mpg)
ff -i title.mpg -map 0:a -af "atrim=start_sample=$skip" -f s16le -acodec pcm_s16le title.mpg.s16
rm -rf dvd
cat > dvd.xml <<XML
<dvdauthor dest="dvd"><vmgm/><titleset><titles><pgc><vob file="title.mpg"/></pgc></titles></titleset></dvdauthor>
XML
VIDEO_FORMAT=PAL dvdauthor -x dvd.xml > dvdauthor.log 2>&1 || { cat dvdauthor.log >&2; exit 1; }
rm -f dvd.xml dvdauthor.log

# A written Blu-ray folder (the disc tests' writer) and the pictures of the
# first playlist's clip; a PNG without an extension, told by its bytes.
python3 "$here/../bluray/make_media.py" . > /dev/null
bd=bluray/bdmv/BDMV/STREAM/00001.m2ts
checksums $bd
accurate $bd 1.28
# Its sound: the main playlist plays clip 1 twice with the disc's default
# audio, the first stream (AC-3, mono although the disc calls it stereo). The
# decoder runs on from one play item into the next (AC-3's dither goes on),
# so both are decoded as one stream; the sound before the first picture is
# not heard, each play item's sound is heard whole.
ff -i $bd -map 0:a:0 -c copy -f ac3 bd_audio.ac3
cat bd_audio.ac3 bd_audio.ac3 > bd_twice.ac3
ff -f ac3 -i bd_twice.ac3 -af "atrim=start_sample=$(lead_samples $bd)" -f s16le -acodec pcm_s16le "$bd.s16"
rm -f bd_audio.ac3 bd_twice.ac3
# The third audio stream (LPCM) chosen: it starts with the first picture and
# carries no state from one play item into the next.
ff -i $bd -map 0:a:2 -f s16le -acodec pcm_s16le bd_lpcm.s16
cat bd_lpcm.s16 bd_lpcm.s16 > "$bd.lpcm.s16"
rm -f bd_lpcm.s16
ff -f lavfi -i testsrc2=size=64x48 -frames:v 1 -f image2 -c:v png still
