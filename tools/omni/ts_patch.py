#!/usr/bin/env python3
"""Rewrites an MPEG transport stream for the demultiplexer's tests.

  ts_patch.py drop-pids IN OUT PID[,PID...]   removes the packets of those PIDs
                                              (their PMT entries stay)
  ts_patch.py shift IN OUT T:D [T:D ...]      adds D seconds to every PES PTS/DTS
                                              and PCR stamped at or after T
                                              seconds (original 90 kHz time)
  ts_patch.py damage IN OUT SEED              random PTS, PCR and bit damage
"""
import random
import sys

PACKET = 188
WRAP = 1 << 33


def packets(data):
    for off in range(0, len(data) - PACKET + 1, PACKET):
        yield bytearray(data[off:off + PACKET])


def pid_of(p):
    return ((p[1] & 0x1F) << 8) | p[2]


def payload_start(p):
    """Offset of the payload, or None."""
    afc = (p[3] >> 4) & 3
    if afc in (0, 2):
        return None
    off = 4
    if afc == 3:
        off += 1 + p[4]
    return off if off < PACKET else None


def read_stamp(b, o):
    return (((b[o] >> 1) & 7) << 30) | (b[o + 1] << 22) | ((b[o + 2] >> 1) << 15) | \
        (b[o + 3] << 7) | (b[o + 4] >> 1)


def write_stamp(b, o, v):
    v %= WRAP
    b[o] = (b[o] & 0xF1) | (((v >> 30) & 7) << 1)
    b[o + 1] = (v >> 22) & 0xFF
    b[o + 2] = (((v >> 15) & 0x7F) << 1) | 1
    b[o + 3] = (v >> 7) & 0xFF
    b[o + 4] = ((v & 0x7F) << 1) | 1


def stamps(p):
    """(kind, offset) of the PCR and the PES PTS and DTS in a packet."""
    out = []
    afc = (p[3] >> 4) & 3
    if afc in (2, 3) and p[4] >= 7 and p[5] & 0x10:
        out.append(("pcr", 6))
    start = payload_start(p)
    if start is None or not (p[1] & 0x40) or start + 14 > PACKET:
        return out
    if p[start:start + 3] != b"\x00\x00\x01" or p[start + 3] in (0xBC, 0xBE, 0xBF, 0xF0, 0xF1, 0xFF, 0xF2, 0xF8):
        return out
    flags = p[start + 7] >> 6
    if flags & 2:
        out.append(("pts", start + 9))
    if flags == 3 and start + 19 <= PACKET:
        out.append(("dts", start + 14))
    return out


def read_pcr(p, o):
    return (p[o] << 25) | (p[o + 1] << 17) | (p[o + 2] << 9) | (p[o + 3] << 1) | (p[o + 4] >> 7)


def write_pcr(p, o, v):
    v %= WRAP
    p[o] = (v >> 25) & 0xFF
    p[o + 1] = (v >> 17) & 0xFF
    p[o + 2] = (v >> 9) & 0xFF
    p[o + 3] = (v >> 1) & 0xFF
    p[o + 4] = (p[o + 4] & 0x7F) | ((v & 1) << 7)


def get(p, kind, o):
    return read_pcr(p, o) if kind == "pcr" else read_stamp(p, o)


def put(p, kind, o, v):
    if kind == "pcr":
        write_pcr(p, o, v)
    else:
        write_stamp(p, o, v)


def drop_pids(data, arg):
    gone = {int(x, 0) for x in arg.split(",")}
    return b"".join(bytes(p) for p in packets(data) if pid_of(p) not in gone)


def shift(data, args):
    breaks = []
    for a in args:
        t, d = a.split(":")
        breaks.append((int(float(t) * 90000), int(float(d) * 90000)))
    out = []
    for p in packets(data):
        for kind, o in stamps(p):
            v = get(p, kind, o)
            put(p, kind, o, v + sum(d for t, d in breaks if v >= t))
        out.append(bytes(p))
    return b"".join(out)


def damage(data, seed):
    rng = random.Random(int(seed))
    out = []
    for p in packets(data):
        for kind, o in stamps(p):
            if rng.random() < 0.05:
                put(p, kind, o, rng.randrange(WRAP))
        if rng.random() < 0.02:
            i = rng.randrange(1, PACKET)
            p[i] ^= 1 << rng.randrange(8)
        out.append(bytes(p))
    return b"".join(out)


def main(argv):
    if len(argv) < 4 or argv[0] not in ("drop-pids", "shift", "damage") or \
            (argv[0] != "shift" and len(argv) != 4) or any(a.startswith("-") and ":" not in a for a in argv[1:]):
        sys.stderr.write(__doc__)
        return 2
    mode, src, dst = argv[0], argv[1], argv[2]
    with open(src, "rb") as f:
        data = f.read()
    if mode == "drop-pids":
        result = drop_pids(data, argv[3])
    elif mode == "shift":
        result = shift(data, argv[3:])
    else:
        result = damage(data, argv[3])
    with open(dst, "wb") as f:
        f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
