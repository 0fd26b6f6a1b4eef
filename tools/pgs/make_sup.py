#!/usr/bin/env python3
"""Writes a small presentation-graphics (.sup) stream: display sets of a
composition (PCS), window (WDS), palette (PDS), run-length object (ODS) and
end segment, each showing a filled rectangle, followed by a clearing set.

    make_sup.py OUTPUT.sup [--width W] [--height H] [--shows T1,T2,...] [--duration D]

Times are seconds; each show lasts DURATION seconds and then an empty
composition clears the screen. Prints one line per segment to stdout as
"pts type size" so callers can check what a reader finds.
"""
import argparse
import struct
import sys

PCS, WDS, PDS, ODS, END = 0x16, 0x17, 0x14, 0x15, 0x80


def segment(pts, seg_type, body):
    return b"PG" + struct.pack(">IIBH", pts, pts, seg_type, len(body)) + body


def rle_rect(w, h, color):
    """Run-length lines of one colour: 00 + long run code, then end of line."""
    out = bytearray()
    for _ in range(h):
        n = w
        while n > 0:
            run = min(n, 0x3FFF)
            # 0x00, 0b11LLLLLL LLLLLLLL, colour: a run of L pixels of colour.
            out += bytes([0x00, 0xC0 | (run >> 8), run & 0xFF, color])
            n -= run
        out += b"\x00\x00"
    return bytes(out)


def display_set(pts, number, w, h, rect, show):
    x, y, rw, rh = rect
    segs = []
    state = 0x80 if show else 0x00  # epoch start, or normal case
    objects = b""
    if show:
        objects = struct.pack(">HBBHH", 1, 0, 0, x, y)
    pcs = struct.pack(">HHBHBBBB", w, h, 0x10, number, state, 0, 0, 1 if show else 0) + objects
    segs.append((PCS, pcs))
    if show:
        segs.append((WDS, struct.pack(">BBHHHH", 1, 0, x, y, rw, rh)))
        palette = struct.pack(">BB", 0, 0) + bytes([0, 16, 128, 128, 0]) + bytes([1, 235, 128, 128, 255])
        segs.append((PDS, palette))
        data = rle_rect(rw, rh, 1)
        obj_len = len(data) + 4
        ods = struct.pack(">HBB", 1, 0, 0xC0) + obj_len.to_bytes(3, "big") + struct.pack(">HH", rw, rh) + data
        segs.append((ODS, ods))
    segs.append((END, b""))
    return [(pts, t, b) for t, b in segs]


def main():
    ap = argparse.ArgumentParser(allow_abbrev=False)
    ap.add_argument("output")
    ap.add_argument("--width", type=int, default=352)
    ap.add_argument("--height", type=int, default=288)
    ap.add_argument("--shows", default="0.2")
    ap.add_argument("--duration", type=float, default=0.5)
    args = ap.parse_args()
    rect = (args.width // 8, args.height * 3 // 4, args.width // 2, args.height // 8)
    segs = []
    number = 0
    for t in (float(s) for s in args.shows.split(",")):
        segs += display_set(int(t * 90000), number, args.width, args.height, rect, True)
        segs += display_set(int((t + args.duration) * 90000), number + 1, args.width, args.height, rect, False)
        number += 2
    with open(args.output, "wb") as f:
        for pts, t, body in segs:
            f.write(segment(pts, t, body))
            print(pts, t, len(body))
    return 0


if __name__ == "__main__":
    sys.exit(main())
