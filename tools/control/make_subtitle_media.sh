#!/bin/sh
# Test media for the player's subtitles: a black clip with an SRT and an
# ASS beside it (and ffprobe's event times of each), a Matroska file with a
# text track (and its event times), and a DVD-Video disc with sub-picture
# streams (dvd/disc).
#   make_subtitle_media.sh OUTPUT_ROOT
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: make_subtitle_media.sh OUTPUT_ROOT" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
out="$1/control_subs"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# Black pictures, so any bright pixel is subtitle text.
ff -f lavfi -i color=c=black:size=320x240:rate=25 -t 6 \
   -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p black.mp4

cat > cues.srt <<'SRT'
1
00:00:01,000 --> 00:00:02,500
SRT ONE

2
00:00:03,500 --> 00:00:05,000
SRT TWO
SRT
cat > cues.ass <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 320
PlayResY: 240

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Arial,24,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,ASS ONE
Dialogue: 0,0:00:03.50,0:00:05.00,Default,,0,0,0,,ASS TWO
ASS
# Start and duration of every event, in seconds, as ffprobe reads them.
for f in cues.srt cues.ass; do
  ffprobe -v error -of csv=p=0 -show_entries packet=pts_time,duration_time "$f" > "$f.events"
done

# The same clip with the SRT as a text track, and ffprobe's event times of it.
ff -i black.mp4 -i cues.srt -map 0:v -map 1:s -c:v copy -c:s srt text_track.mkv
ffprobe -v error -of csv=p=0 -select_streams s -show_entries packet=pts_time,duration_time \
  text_track.mkv > text_track.mkv.events

# A DVD-Video disc whose first title carries two sub-picture streams.
sh "$here/../dvd/make_media.sh" .
