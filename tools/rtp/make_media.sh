#!/bin/sh
# Test media for the RTP source-splitter: a short H.264 + AAC clip that the
# tests send over RTP with ffmpeg (parameter sets at every key frame, as
# live senders repeat them), with ffmpeg's decoded-frame checksums and
# ffprobe's audio packet sizes.
#   make_media.sh OUTPUT_ROOT
set -eu
if [ $# -ne 1 ] || [ "${1#-}" != "$1" ]; then
  echo "usage: $0 MEDIA_DIR" >&2
  exit 2
fi
out="$1/rtp"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

ff -f lavfi -i "testsrc2=size=320x240:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 2 \
   -c:v libx264 -preset veryfast -g 25 -bf 0 -pix_fmt yuv420p -x264-params repeat-headers=1 \
   -c:a aac -b:a 64k -ac 2 av.mp4
ff -i av.mp4 -map 0:v -f framemd5 av_video.framemd5
ffprobe -v error -select_streams a:0 -show_entries packet=size -of default=nw=1:nk=1 av.mp4 > av_audio_sizes.txt
# A longer clip for the RTSP mount: its sender reports come seconds in.
ff -f lavfi -i "testsrc2=size=160x120:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 12 \
   -c:v libx264 -preset veryfast -g 25 -bf 0 -pix_fmt yuv420p -x264-params repeat-headers=1 \
   -c:a aac -b:a 32k -ac 2 long.mp4
ff -i long.mp4 -map 0:v -f framemd5 long_video.framemd5
ffprobe -v error -select_streams a:0 -show_entries packet=size -of default=nw=1:nk=1 long.mp4 > long_audio_sizes.txt
# AMR-NB by sox and AMR-WB by GStreamer's encoder, from one sweep so no two
# stretches of frames are alike; GStreamer writes bare frames, so the
# storage header goes in front.
sox -n -r 8000 -c 1 -t amr-nb sweep.amr synth 3 sine 200-3000
sox -n -r 16000 -c 1 -b 16 sweep16.wav synth 3 sine 200-3000
/usr/bin/python3 - <<'PY'
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst
Gst.init(None)
p = Gst.parse_launch("filesrc location=sweep16.wav ! wavparse ! audioconvert ! voamrwbenc "
                     "! filesink location=sweep_frames.awb")
p.set_state(Gst.State.PLAYING)
msg = p.get_bus().timed_pop_filtered(60 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
p.set_state(Gst.State.NULL)
if msg is None or msg.type != Gst.MessageType.EOS:
    raise SystemExit("AMR-WB encoding failed")
PY
{ printf '#!AMR-WB\n'; cat sweep_frames.awb; } > sweep.awb
rm -f sweep16.wav sweep_frames.awb
