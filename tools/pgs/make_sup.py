#!/usr/bin/env python3
"""Writes a small presentation-graphics (.sup) stream: display sets of a
composition (PCS), window (WDS), palette (PDS), run-length object (ODS) and
end segment, each showing a filled rectangle, followed by a clearing set.

    make_sup.py OUTPUT.sup [--width W] [--height H] [--shows T1,T2,...] [--duration D]
    make_sup.py OUTPUT.sup --scenario full
    make_sup.py OUTPUT.sup --scenario long [--count N]

Times are seconds; each show lasts DURATION seconds and then an empty
composition clears the screen. Prints one line per segment to stdout as
"pts type size" so callers can check what a reader finds.

"full" writes one 1920x1080 epoch that uses every feature a decoder must
handle: epoch start with two windows, a cropped forced object and an object
split over several ODS fragments (1.0 s); a palette-only update (2.0 s); an
acquisition point re-sending everything with new versions (3.0 s); a
clearing set (4.0 s). "long" writes N such shows of full-size objects, one
per second, for benchmarks. Within a display set the DTS rise by one tick
per segment and stay at or below the PTS.
"""
import argparse
import struct
import sys

PCS, WDS, PDS, ODS, END = 0x16, 0x17, 0x14, 0x15, 0x80


def segment(pts, seg_type, body, dts=None):
    dts = pts if dts is None else dts
    return b"PG" + struct.pack(">IIBH", pts, dts, seg_type, len(body)) + body


def rle_line(indices):
    """One line of HDMV PG run-length codes, end-of-line code included."""
    out = bytearray()
    i = 0
    while i < len(indices):
        c = indices[i]
        n = 1
        while i + n < len(indices) and indices[i + n] == c and n < 0x3FFF:
            n += 1
        if c == 0:
            out += bytes([0, n]) if n < 64 else bytes([0, 0x40 | n >> 8, n & 0xFF])
        elif n < 3:
            out += bytes([c]) * n
        else:
            out += bytes([0, 0x80 | n, c]) if n < 64 else bytes([0, 0xC0 | n >> 8, n & 0xFF, c])
        i += n
    return bytes(out) + b"\x00\x00"


def pattern(w, h, seed):
    """Bands of indices 1..7 with a transparent frame two pixels wide."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            edge = x < 2 or y < 2 or x >= w - 2 or y >= h - 2
            row.append(0 if edge else 1 + (x // 16 + y // 8 + seed) % 7)
        rows.append(row)
    return b"".join(rle_line(r) for r in rows)


def ods_fragments(obj_id, version, w, h, data, piece):
    """The object's ODS bodies, the data cut every `piece` bytes."""
    head = (len(data) + 4).to_bytes(3, "big") + struct.pack(">HH", w, h)
    chunks = [data[i:i + piece] for i in range(0, len(data), piece)] or [b""]
    out = []
    for i, chunk in enumerate(chunks):
        flags = (0x80 if i == 0 else 0) | (0x40 if i == len(chunks) - 1 else 0)
        out.append(struct.pack(">HBB", obj_id, version, flags) + (head if i == 0 else b"") + chunk)
    return out


def pds(palette_id, version, entries):
    return struct.pack(">BB", palette_id, version) + b"".join(bytes(e) for e in entries)


PALETTE = [(0, 16, 128, 128, 0), (1, 235, 128, 128, 255), (2, 81, 240, 90, 128),
           (3, 145, 34, 54, 64), (4, 41, 110, 240, 255), (5, 210, 146, 16, 200),
           (6, 106, 222, 202, 255), (7, 170, 16, 166, 16)]


def pcs(w, h, number, state, palette_update, objects):
    body = struct.pack(">HHBHBBBB", w, h, 0x10, number, state, 0x80 if palette_update else 0, 0,
                       len(objects))
    for obj_id, win, x, y, crop, forced in objects:
        flags = (0x80 if crop else 0) | (0x40 if forced else 0)
        body += struct.pack(">HBBHH", obj_id, win, flags, x, y)
        if crop:
            body += struct.pack(">HHHH", *crop)
    return body


def timed(pts, segs):
    """Stamps a display set: DTS one tick apart, the last one at the PTS."""
    n = len(segs)
    return [(pts, pts - (n - 1 - i), t, b) for i, (t, b) in enumerate(segs)]


def full_scenario():
    w, h = 1920, 1080
    wds = struct.pack(">B", 2) + struct.pack(">BHHHH", 0, 100, 800, 600, 150) + \
        struct.pack(">BHHHH", 1, 1200, 100, 400, 200)
    # Object 1 (500x100) sits in window 0 and is split over several ODS;
    # object 2 (300x150) is forced and cropped to 200x100 from (20, 10).
    objects = [(1, 0, 150, 820, None, False), (2, 1, 1250, 120, (20, 10, 200, 100), True)]
    sets = []
    for t, number, state, version in ((1.0, 0, 0x80, 0), (3.0, 3, 0x40, 1)):
        segs = [(PCS, pcs(w, h, number, state, False, objects)), (WDS, wds),
                (PDS, pds(0, version, PALETTE))]
        segs += [(ODS, b) for b in ods_fragments(1, version, 500, 100, pattern(500, 100, version), 1500)]
        segs += [(ODS, b) for b in ods_fragments(2, version, 300, 150, pattern(300, 150, 3 + version), 65000)]
        segs.append((END, b""))
        sets.append((t, segs))
    # A palette-only update: entries 1 and 4 change, the others are kept.
    sets.append((2.0, [(PCS, pcs(w, h, 1, 0x00, True, objects)),
                       (PDS, pds(0, 1, [(1, 60, 200, 100, 255), (4, 200, 60, 60, 180)])),
                       (END, b"")]))
    sets.append((4.0, [(PCS, pcs(w, h, 4, 0x00, False, [])), (WDS, wds), (END, b"")]))
    sets.sort(key=lambda s: s[0])
    out = []
    for t, segs in sets:
        out += timed(int(t * 90000), segs)
    return out


def long_scenario(count):
    w, h = 1920, 1080
    wds = struct.pack(">B", 1) + struct.pack(">BHHHH", 0, 160, 840, 1600, 200)
    data = pattern(1600, 200, 0)
    out = []
    for i in range(count):
        segs = [(PCS, pcs(w, h, 2 * i, 0x80, False, [(1, 0, 160, 840, None, False)])), (WDS, wds),
                (PDS, pds(0, 0, PALETTE))]
        segs += [(ODS, b) for b in ods_fragments(1, 0, 1600, 200, data, 65000)]
        segs.append((END, b""))
        out += timed(int((1.0 + i) * 90000), segs)
        out += timed(int((1.6 + i) * 90000), [(PCS, pcs(w, h, 2 * i + 1, 0x00, False, [])),
                                              (WDS, wds), (END, b"")])
    return out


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
    ap.add_argument("--scenario", choices=("simple", "full", "long"), default="simple")
    ap.add_argument("--count", type=int, default=60)
    args = ap.parse_args()
    if args.scenario != "simple":
        segs = full_scenario() if args.scenario == "full" else long_scenario(args.count)
        with open(args.output, "wb") as f:
            for pts, dts, t, body in segs:
                f.write(segment(pts, t, body, dts))
                print(pts, t, len(body))
        return 0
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
