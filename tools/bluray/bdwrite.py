"""Byte writers for the Blu-ray database files: playlists, clip information,
index and movie-object tables. Each writer takes a plain dict (the same dict
the description file records) and returns the file's bytes."""
import struct


def u8(v):
    return struct.pack(">B", v)


def u16(v):
    return struct.pack(">H", v)


def u32(v):
    return struct.pack(">I", v)


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def name5(s):
    return s.encode("ascii")[:5].ljust(5, b"0")


def lang3(s):
    return s.encode("ascii")[:3].ljust(3, b" ")


# ---- stream entries and attributes (playlists) ----

def stream_entry(s):
    t = s["stream_type"]
    if t == 1:
        body = u16(s["pid"]) + b"\0" * 6
    elif t == 2:
        body = u8(s["subpath_id"]) + u8(s["subclip_id"]) + u16(s["pid"]) + b"\0" * 4
    elif t == 3:
        body = u8(s["subpath_id"]) + u16(s["pid"]) + b"\0" * 5
    else:
        body = b"\0" * 8
    return u8(9) + u8(t) + body


def is_video(c):
    return c in (0x02, 0x1B, 0x20, 0xEA)


def is_audio(c):
    return 0x80 <= c <= 0x86 or c in (0xA1, 0xA2)


def attributes(s):
    c = s["coding"]
    if is_video(c):
        body = u8(s["format"] << 4 | s["rate"]) + b"\0\0\0"
    elif is_audio(c):
        body = u8(s["presentation"] << 4 | s["frequency"]) + lang3(s["lang"])
    elif c in (0x90, 0x91):
        body = lang3(s["lang"]) + b"\0"
    else:
        body = u8(s["char_code"]) + lang3(s["lang"])
    # Later format versions lengthen the block; extra bytes follow the known ones.
    extra = s.get("attr_extra", 0)
    return u8(5 + extra) + u8(c) + body + b"\0" * extra


def stn_stream(s):
    return stream_entry(s) + attributes(s)


def combination(refs):
    b = u8(len(refs)) + u8(0) + bytes(refs)
    return b + (b"\0" if len(refs) % 2 else b"")


def stn_table(stn):
    body = b"\0\0" + bytes([
        len(stn["primary_video"]), len(stn["primary_audio"]), len(stn["pg"]) - stn["pip_pg_count"],
        len(stn["ig"]), len(stn["secondary_audio"]), len(stn["secondary_video"]), stn["pip_pg_count"],
    ]) + b"\0" * 5
    for key in ("primary_video", "primary_audio", "pg", "ig"):
        for s in stn[key]:
            body += stn_stream(s)
    for s in stn["secondary_audio"]:
        body += stn_stream(s["stream"]) + combination(s["primary_audio_refs"])
    for s in stn["secondary_video"]:
        body += stn_stream(s["stream"]) + combination(s["audio_refs"]) + combination(s["pg_refs"])
    return u16(len(body)) + body


def play_item(p):
    body = name5(p["clip"]) + p["codec"].encode() + b"\0"
    body += u8((0x10 if p["angles"] else 0) | p["connection_condition"])
    body += u8(p["stc_id"]) + u32(p["in"]) + u32(p["out"]) + bytes(p["uo_mask"])
    body += u8(p["random_access"] << 7) + u8(p["still_mode"]) + u16(p["still_time"])
    if p["angles"]:
        a = p["angles"]
        body += u8(len(a["entries"]) + 1) + u8(a["flags"])
        for e in a["entries"]:
            body += name5(e["clip"]) + e["codec"].encode() + u8(e["stc_id"])
    body += stn_table(p["stn"]) + b"\0" * p.get("pad", 0)
    return u16(len(body)) + body


def sub_play_item(s):
    multi = s.get("clips", [])
    body = name5(s["clip"]) + s["codec"].encode()
    body += b"\0\0\0" + u8(s["connection_condition"] << 1 | (1 if multi else 0))
    body += u8(s["stc_id"]) + u32(s["in"]) + u32(s["out"])
    body += u16(s["sync_item"]) + u32(s["sync_pts"])
    if multi:
        body += u8(len(multi) + 1) + u8(0)
        for e in multi:
            body += name5(e["clip"]) + e["codec"].encode() + u8(e["stc_id"])
    return u16(len(body)) + body


def sub_path(s):
    body = u8(0) + u8(s["type"]) + u8(0) + u8(s["repeat"]) + u8(0) + u8(len(s["items"]))
    for item in s["items"]:
        body += sub_play_item(item)
    return u32(len(body)) + body


def extension_data(blocks):
    """blocks: list of (id1, id2, bytes). Returns the ExtensionData bytes."""
    head_len = 12 + 12 * len(blocks)
    start = head_len + (-head_len % 4)
    data = b""
    entries = b""
    for id1, id2, b in blocks:
        at = start + len(data)
        entries += u16(id1) + u16(id2) + u32(at) + u32(len(b))
        data += pad4(b)
    body = u32(start) + b"\0\0\0" + u8(len(blocks)) + entries
    body += b"\0" * (start - 4 - len(body))
    body += data
    return u32(len(body)) + body


def pip_metadata(pip):
    n = len(pip["blocks"])
    head = 4 + 2 + 14 * n
    blocks = b""
    data = b""
    for b in pip["blocks"]:
        at = head + len(data)
        blocks += u16(b["item"]) + u8(b["secondary_video"]) + u8(0) + bytes(b["stored"]) + u32(at)
        data += u16(len(b["entries"]))
        for e in b["entries"]:
            data += u32(e["time"]) + bytes(e["stored"])
    body = u16(n) + blocks + data
    return u32(len(body)) + body


def ss_stream_entry(e):
    return stream_entry(e)


def stn_table_ss(t):
    body = bytes(t["flags"])
    for v in t["videos"]:
        body += stream_entry(v["stream"]) + attributes(v["stream"]) + bytes(v["stored"])
    for pg in t["pgs"]:
        body += u8(pg["offset_ref"]) + u8(pg["flags"])
        if pg["flags"] & 4:
            body += stream_entry(pg["left"]) + stream_entry(pg["right"]) + b"\0\0"
        if pg["flags"] & 2:
            body += stream_entry(pg["top"]) + b"\0\0"
        if pg["flags"] & 1:
            body += stream_entry(pg["bottom"]) + b"\0\0"
    for ig in t["igs"]:
        body += bytes(ig["head"])
        if ig["head"][3] & 1:
            body += stream_entry(ig["left"]) + stream_entry(ig["right"]) + b"\0\0"
    return u16(len(body)) + body


def subpath_extension(e):
    body = u16(len(e["sub_paths"]))
    for s in e["sub_paths"]:
        body += sub_path(s)
    return u32(len(body)) + body


def playlist_blocks(ext):
    blocks = []
    if "pip" in ext:
        blocks.append((1, 1, pip_metadata(ext["pip"])))
    if "stn_ss" in ext:
        blocks.append((2, 1, b"".join(stn_table_ss(t) for t in ext["stn_ss"])))
    if "subpath_ext" in ext:
        blocks.append((2, 2, subpath_extension(ext["subpath_ext"])))
    if "static" in ext:
        blocks.append((2, 3, bytes(ext["static"])))
    if "plex_stn_ss" in ext:
        tables = b"".join(stn_table_ss(t) for t in ext["plex_stn_ss"])
        blocks.append((0x1000, 0x0100, b"PLEX" + b"\0" * 16 + u32(24) + tables))
    return blocks


def mpls(pl):
    app = u32(14) + u8(0) + u8(pl["playback_type"]) + u16(pl["playback_count"]) + bytes(pl["uo_mask"])
    app += bytes(pl["app_flags"])
    playlist = b"\0\0" + u16(len(pl["play_items"])) + u16(len(pl["sub_paths"]))
    for p in pl["play_items"]:
        playlist += play_item(p)
    for s in pl["sub_paths"]:
        playlist += sub_path(s)
    playlist = u32(len(playlist)) + playlist
    marks = u16(len(pl["marks"]))
    for m in pl["marks"]:
        marks += u8(0) + u8(m["type"]) + u16(m["item"]) + u32(m["time"]) + u16(m["pid"]) + u32(m["duration"])
    marks = u32(len(marks)) + marks
    pl_at = 40 + len(app)
    mark_at = pl_at + len(playlist)
    blocks = playlist_blocks(pl.get("ext", {}))
    ext = extension_data(blocks) if blocks else b""
    ext_at = pad4_len(mark_at + len(marks)) if blocks else 0
    out = b"MPLS" + pl["version"].encode() + u32(pl_at) + u32(mark_at) + u32(ext_at) + b"\0" * 20
    out += app + playlist + marks
    if blocks:
        out += b"\0" * (ext_at - len(out)) + ext
    return out


def pad4_len(n):
    return n + (-n % 4)


# ---- clip information ----

def coding_info(s):
    c = s["coding"]
    if is_video(c):
        body = u8(s["format"] << 4 | s["rate"]) + u8(s["aspect"] << 4 | (s["cc"] << 1))
    elif is_audio(c):
        body = u8(s["presentation"] << 4 | s["frequency"]) + lang3(s["lang"])
    elif c in (0x90, 0x91):
        body = lang3(s["lang"])
    else:
        body = u8(s["char_code"]) + lang3(s["lang"])
    body = u8(c) + body
    body += b"\0" * (21 - len(body))
    return u8(len(body)) + body


def program_info(programs):
    body = u8(0) + u8(len(programs))
    for p in programs:
        body += u32(p["spn"]) + u16(p["pmt_pid"]) + u8(len(p["streams"])) + u8(0)
        for s in p["streams"]:
            body += u16(s["pid"]) + coding_info(s)
    return u32(len(body)) + body


def ep_map(streams):
    """streams: list of {pid, type, coarse: [..], fine: [..], fine_gap}."""
    head = 2 + 12 * len(streams)
    tables = b""
    entries = b""
    for s in streams:
        nc, nf = len(s["coarse"]), len(s["fine"])
        at = head + len(tables)
        entries += u16(s["pid"]) + u8(0) + u8(s["type"] << 2 | (nc >> 14) & 3)
        entries += u8((nc >> 6) & 0xFF) + u8((nc & 0x3F) << 2 | (nf >> 16) & 3) + u16(nf & 0xFFFF) + u32(at)
        gap = s.get("fine_gap", 0)
        t = u32(4 + 8 * nc + gap)
        for c in s["coarse"]:
            ref, pts = c["ref"], c["pts"]
            t += u16(ref >> 2) + u8((ref & 3) << 6 | (pts >> 8) & 0x3F) + u8(pts & 0xFF) + u32(c["spn"])
        t += b"\0" * gap
        for f in s["fine"]:
            t += u8(f["angle"] << 7 | f["iend"] << 4 | (f["pts"] >> 7) & 0xF)
            t += u8((f["pts"] & 0x7F) << 1 | (f["spn"] >> 16) & 1) + u16(f["spn"] & 0xFFFF)
        tables += t
    return u8(0) + u8(len(streams)) + entries + tables


def cpi(streams):
    if streams is None:
        return u32(0)
    body = b"\0\x01" + ep_map(streams)
    return u32(len(body)) + body


def clip_blocks(ext):
    blocks = []
    if "lpcm" in ext:
        body = u16(len(ext["lpcm"])) + b"".join(bytes(e) for e in ext["lpcm"])
        blocks.append((1, 2, u32(len(body)) + body))
    if "extents" in ext:
        body = b"\0\0" + u16(len(ext["extents"])) + b"".join(u32(v) for v in ext["extents"])
        blocks.append((2, 4, u32(len(body)) + body))
    if "programs_ss" in ext:
        blocks.append((2, 5, program_info(ext["programs_ss"])))
    if "cpi_ss" in ext:
        blocks.append((2, 6, cpi(ext["cpi_ss"])))
    if "clex_programs" in ext:
        p = program_info(ext["clex_programs"])
        c = cpi(ext["clex_cpi"])
        head = b"CLEX" + b"\0" * 12 + u32(24) + u32(pad4_len(24 + len(p)))
        blocks.append((0x1000, 0x0200, head + pad4(p) + c))
    return blocks


def clpi(c):
    info = u16(0) + u8(c["stream_type"]) + u8(c["application_type"])
    info += b"\0\0\0" + u8(1 if c["atc_deltas"] else 0)
    info += u32(c["rate"]) + u32(c["packets"]) + b"\0" * 128
    info += u16(30) + bytes(c["ts_type_info"])
    if c["atc_deltas"]:
        info += u8(0) + u8(len(c["atc_deltas"]))
        for d in c["atc_deltas"]:
            info += u32(d["delta"]) + name5(d["clip"]) + d["codec"].encode() + u8(0)
    if c["application_type"] == 6:
        info += u8(0) + u8(len(c["fonts"]))
        for f in c["fonts"]:
            info += name5(f) + u8(0)
    info = u32(len(info)) + info
    seq = u8(0) + u8(len(c["atc"]))
    for a in c["atc"]:
        seq += u32(a["spn"]) + u8(len(a["stc"])) + u8(a["offset_stc_id"])
        for s in a["stc"]:
            seq += u16(s["pcr_pid"]) + u32(s["spn"]) + u32(s["start"]) + u32(s["end"])
    seq = u32(len(seq)) + seq
    prog = program_info(c["programs"])
    cp = cpi(c["cpi"])
    blocks = clip_blocks(c.get("ext", {}))
    seq_at = 40 + len(info)
    prog_at = seq_at + len(seq)
    cpi_at = prog_at + len(prog)
    mark_at = cpi_at + len(cp)
    marks = u32(0)
    ext_at = pad4_len(mark_at + len(marks)) if blocks else 0
    out = b"HDMV" + c["version"].encode() + u32(seq_at) + u32(prog_at) + u32(cpi_at) + u32(mark_at)
    out += u32(ext_at) + b"\0" * 12 + info + seq + prog + cp + marks
    if blocks:
        out += b"\0" * (ext_at - len(out)) + extension_data(blocks)
    return out


# ---- index and movie objects (read by the peers only) ----

def index_bdmv(titles):
    app = u32(34) + b"\0" * 34
    idx = b"\x40\0\0\0" + b"\0" * 8  # first playback: HDMV object, no movie object
    idx += b"\x40\0\0\0" + b"\0" * 8  # top menu
    idx += u16(len(titles))
    for i, _ in enumerate(titles):
        idx += b"\x40\0\0\0" + u16(0) + u16(i) + b"\0" * 4
    idx = u32(len(idx)) + idx
    at = 40 + len(app)
    return b"INDX0200" + u32(at) + u32(0) + b"\0" * 24 + app + idx


def movie_object(titles):
    body = b"\0" * 4 + u16(len(titles))
    for playlist in titles:
        # One command: play the title's playlist.
        body += u16(0) + u16(1) + bytes([0x22, 0x80, 0, 0]) + u32(playlist) + u32(0)
    body = u32(len(body)) + body
    return b"MOBJ0200" + u32(0) + b"\0" * 28 + body
