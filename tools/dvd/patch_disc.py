#!/usr/bin/env python3
"""Variants of the authored test disc that dvdauthor cannot make.

  patch_disc.py angles SRC DST   title 2's second and third cells become an
                                 angle block (angle 1 plays the first, angle
                                 2 the second) and the title lists two angles
  patch_disc.py split SRC DST    VTS_01_1.VOB split in _1 and _2 in the
                                 middle, on a sector boundary
  patch_disc.py noifo SRC DST    VTS_02_0.IFO missing (its BUP remains)

SRC and DST are disc folders (holding VIDEO_TS); DST is replaced.
"""
import os
import shutil
import struct
import sys

SECTOR = 2048


def u16(data, at):
    return struct.unpack_from(">H", data, at)[0]


def u32(data, at):
    return struct.unpack_from(">I", data, at)[0]


def check(ok, what):
    if not ok:
        sys.exit("patch_disc.py: " + what)


def copy_disc(src, dst):
    if os.path.isdir(dst):
        shutil.rmtree(dst)
    shutil.copytree(src, dst)
    return os.path.join(dst, "VIDEO_TS")


def patch_both(folder, stem, patch):
    """Applies patch(bytearray) to the information file and its backup;
    answers what the patch answered."""
    answer = None
    for ext in (".IFO", ".BUP"):
        path = os.path.join(folder, stem + ext)
        with open(path, "rb") as f:
            data = bytearray(f.read())
        answer = patch(data)
        with open(path, "wb") as f:
            f.write(data)
    return answer


def angle_block_cells(data):
    """Title set 1, program chain 2: its cells 2 and 3 form an angle block."""
    check(data[:12] == b"DVDVIDEO-VTS", "VTS_01_0 is no title set file")
    pgcit = u32(data, 0xCC) * SECTOR
    check(pgcit + 8 <= len(data) and u16(data, pgcit) >= 2, "no second program chain")
    pgc = pgcit + u32(data, pgcit + 8 + 8 + 4)
    check(pgc + 0xEC <= len(data), "program chain outside the file")
    cells = data[pgc + 3]
    check(cells >= 4, "the chain has fewer than four cells")
    table = pgc + u16(data, pgc + 0xE8)
    check(table + cells * 24 <= len(data), "cell table outside the file")
    first = table + 1 * 24
    last = table + 2 * 24
    # Block mode (first 01, last 11) and block type 01 (angle) in the high
    # nibble; the low bits (interleave, clock restart, seamless) stay.
    data[first] = (data[first] & 0x0F) | 0x50
    data[last] = (data[last] & 0x0F) | 0xD0
    # (first sector, last unit's end) of each angle's cell
    return [(u32(data, c + 8), u32(data, c + 20)) for c in (first, last)]


def angle_addresses(folder, cells):
    """Each navigation pack of the block's first cell points at every
    angle's cell, relative to its own sector (bit 31: backwards)."""
    path = os.path.join(folder, "VTS_01_1.VOB")
    with open(path, "rb") as f:
        data = bytearray(f.read())
    first, end = cells[0]
    check((end + 1) * SECTOR <= len(data), "the angle cell lies past VTS_01_1.VOB")
    patched = 0
    for sector in range(first, end + 1):
        pack = sector * SECTOR
        if data[pack:pack + 4] != b"\0\0\1\xba" or data[pack + 38:pack + 42] != b"\0\0\1\xbf":
            continue
        own = u32(data, pack + 0x40B)
        for n, (start, _) in enumerate(cells):
            delta = start - own
            address = delta if delta >= 0 else 0x80000000 | -delta
            struct.pack_into(">I", data, pack + 0x69 + 4 * n, address)
        patched += 1
    check(patched > 0, "no navigation pack in the angle cell")
    with open(path, "wb") as f:
        f.write(data)


def two_angles(data):
    """The video manager's title 2 lists two angles."""
    check(data[:12] == b"DVDVIDEO-VMG", "VIDEO_TS is no video manager file")
    tt = u32(data, 0xC4) * SECTOR
    check(tt + 8 + 2 * 12 <= len(data) and u16(data, tt) >= 2, "no second title")
    data[tt + 8 + 12 + 1] = 2


def angles(src, dst):
    folder = copy_disc(src, dst)
    angle_addresses(folder, patch_both(folder, "VTS_01_0", angle_block_cells))
    patch_both(folder, "VIDEO_TS", two_angles)


def split(src, dst):
    folder = copy_disc(src, dst)
    path = os.path.join(folder, "VTS_01_1.VOB")
    check(not os.path.exists(os.path.join(folder, "VTS_01_2.VOB")), "already split")
    with open(path, "rb") as f:
        data = f.read()
    check(len(data) % SECTOR == 0 and len(data) >= 2 * SECTOR, "odd title video size")
    at = len(data) // SECTOR // 2 * SECTOR
    with open(path, "wb") as f:
        f.write(data[:at])
    with open(os.path.join(folder, "VTS_01_2.VOB"), "wb") as f:
        f.write(data[at:])


def noifo(src, dst):
    folder = copy_disc(src, dst)
    os.remove(os.path.join(folder, "VTS_02_0.IFO"))


def main(argv):
    kinds = {"angles": angles, "split": split, "noifo": noifo}
    if len(argv) != 4 or argv[1] not in kinds or argv[2].startswith("-"):
        sys.stderr.write(__doc__)
        return 2
    check(os.path.isdir(os.path.join(argv[2], "VIDEO_TS")), "no VIDEO_TS in " + argv[2])
    kinds[argv[1]](argv[2], argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
