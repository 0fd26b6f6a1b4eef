#!/bin/sh
# Test media for the player's programs and tracks: a transport stream of
# three programs (one picture and one tone each), Matroska, MP4 and MXF
# clips with two audio tones, and ffprobe's listing of each.
#   make_tracks_media.sh OUTPUT_ROOT
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: make_tracks_media.sh OUTPUT_ROOT" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/jobs.sh"
out="$1/control/tracks"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# Programs, their streams and every stream: index, id, type, language.
listing() {
  ffprobe -v error -show_programs -show_streams \
    -show_entries program=program_num:program_tags=service_name:stream=index,id,codec_type:stream_tags=language \
    -of flat "$1" | grep -E '(program_num|service_name|index|codec_type|\.id|language)=' > "$1.programs"
}
pictures() { echo "-f lavfi -i $1=size=96x64:rate=25"; }
tone() { echo "-f lavfi -i sine=frequency=$1:sample_rate=48000"; }

transport() {
  ff $(pictures testsrc2) $(tone 440) $(pictures testsrc) $(tone 660) $(pictures smptebars) $(tone 880) \
     -t 1 -map 0:v -map 1:a -map 2:v -map 3:a -map 4:v -map 5:a \
     -c:v mpeg2video -b:v 300k -c:a mp2 -b:a 64k \
     -metadata:s:a:0 language=eng -metadata:s:a:1 language=fre -metadata:s:a:2 language=ger \
     -program title=First:program_num=1:st=0:st=1 -program title=Second:program_num=2:st=2:st=3 \
     -program title=Third:program_num=3:st=4:st=5 -f mpegts programs.ts
  listing programs.ts
}
matroska() {
  ff $(pictures testsrc2) $(tone 440) $(tone 880) -t 2 -map 0:v -map 1:a -map 2:a \
     -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 48k \
     -metadata:s:a:0 language=eng -metadata:s:a:1 language=fre -shortest two_tones.mkv
  ff -i two_tones.mkv -map 0 -c copy two_tones.mp4
  listing two_tones.mkv
  listing two_tones.mp4
}
mxf() {
  ff $(pictures testsrc2) $(tone 440) $(tone 880) -t 2 -map 0:v -map 1:a -map 2:a \
     -c:v mpeg2video -g 12 -b:v 300k -c:a pcm_s16le -ac 1 -shortest two_tones.mxf
  listing two_tones.mxf
}

job transport
job matroska
job mxf
jobs_wait
