#!/usr/bin/env python3
"""Wraps an MPEG audio elementary stream in a WAV file (format tag 0x50) so
that ffmpeg reads it frame by frame through its parser, keeping first frames
that its MP3 probe would drop when the channel mode changes between frames."""
import struct
import sys

if len(sys.argv) != 5 or any(a.startswith("-") for a in sys.argv[1:]):
    sys.exit(f"usage: {sys.argv[0]} SOURCE DESTINATION RATE CHANNELS")
src, dst, rate, channels = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
with open(src, "rb") as f:
    data = f.read()
fmt = struct.pack("<HHIIHH", 0x50, channels, rate, 16000, 1, 0)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
with open(dst, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
