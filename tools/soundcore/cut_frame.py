#!/usr/bin/env python3
"""Writes an MPEG audio stream (Layer I or II, fixed bit rate) without one of
its frames, so that a reference decoder shows what the frames around a lost
frame decode to.
Usage: cut_frame.py SRC DST INDEX"""
import sys

BITRATES = {  # (lsf, layer): kbit/s by index
    (0, 1): [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    (0, 2): [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    (1, 1): [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    (1, 2): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = {0: [44100, 48000, 32000], 1: [22050, 24000, 16000]}


def frame_size(h):
    if h[0] != 0xFF or (h[1] & 0xF0) != 0xF0:
        sys.exit("not a frame header")
    lsf = 0 if h[1] & 0x08 else 1
    layer = 4 - ((h[1] >> 1) & 3)
    index, rate_index, padding = h[2] >> 4, (h[2] >> 2) & 3, (h[2] >> 1) & 1
    if layer not in (1, 2) or index in (0, 15) or rate_index == 3:
        sys.exit("unsupported frame header")
    kbps, rate = BITRATES[(lsf, layer)][index], RATES[lsf][rate_index]
    if layer == 1:
        return (12 * kbps * 1000 // rate + padding) * 4
    return 144 * kbps * 1000 // rate + padding


if len(sys.argv) != 4:
    sys.exit(__doc__)
src, dst, cut = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(src, "rb").read()
at, index, out = 0, 0, bytearray()
while at + 4 <= len(data):
    size = frame_size(data[at:at + 4])
    if index != cut:
        out += data[at:at + size]
    at += size
    index += 1
open(dst, "wb").write(bytes(out))
