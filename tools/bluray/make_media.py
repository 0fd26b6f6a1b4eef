#!/usr/bin/env python3
"""Test discs for the Blu-ray data layer: ffmpeg-made clips in BDMV and AVCHD
folder trees with playlists, clip information files (EP maps from ffprobe's
key frames), index and movie-object tables and BACKUP copies, plus
description.json with every field written.

    make_media.py OUTPUT_ROOT
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bdwrite  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SUP = os.path.join(HERE, "..", "pgs", "make_sup.py")
SIZE = "352x288"


def ff(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def make_clips(work):
    sup = os.path.join(work, "pg.sup")
    subprocess.run([sys.executable, SUP, sup, "--width", "352", "--height", "288", "--shows", "0.2,1.0",
                    "--duration", "0.4"], check=True, stdout=subprocess.DEVNULL)
    ts = ["-f", "mpegts", "-mpegts_m2ts_mode", "1", "-mpegts_pmt_start_pid", "0x100"]
    c1 = os.path.join(work, "c1.m2ts")
    ff("-f", "lavfi", "-i", f"testsrc2=size={SIZE}:rate=25", "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000",
       "-i", sup, "-i", sup, "-t", "2",
       "-map", "0:v", "-map", "1:a", "-map", "1:a", "-map", "1:a", "-map", "2:s", "-map", "3:s",
       "-c:v", "libx264", "-preset", "veryfast", "-g", "10", "-keyint_min", "10", "-sc_threshold", "0",
       "-bf", "2", "-b:v", "300k",
       "-c:a:0", "ac3", "-b:a:0", "96k", "-c:a:1", "eac3", "-b:a:1", "96k", "-c:a:2", "pcm_bluray",
       "-c:s", "copy", *ts,
       "-streamid", "0:0x1011", "-streamid", "1:0x1100", "-streamid", "2:0x1101", "-streamid", "3:0x1102",
       "-streamid", "4:0x1200", "-streamid", "5:0x1201", c1)
    c2 = os.path.join(work, "c2.m2ts")
    ff("-f", "lavfi", "-i", f"testsrc2=size={SIZE}:rate=25", "-f", "lavfi", "-i", "sine=f=660:sample_rate=48000",
       "-t", "1", "-map", "0:v", "-map", "1:a", "-c:v", "mpeg2video", "-g", "6", "-bf", "2", "-b:v", "800k",
       "-c:a", "ac3", "-b:a", "96k", *ts, "-streamid", "0:0x1011", "-streamid", "1:0x1100", c2)
    # Elementary streams as ffmpeg copies them out, for payload comparison.
    for src, outputs in ((c1, (("0:v", "h264", "c1.h264"), ("0:a:0", "ac3", "c1.ac3"), ("0:a:1", "eac3", "c1.eac3"))),
                         (c2, (("0:v", "mpeg2video", "c2.m2v"), ("0:a:0", "ac3", "c2.ac3")))):
        for m, fmt, name in outputs:
            ff("-i", src, "-map", m, "-c", "copy", "-f", fmt, os.path.join(work, name))
    # Out-of-mux audio clips for sub paths: 3 s (outlasts the main path) and 1 s.
    clips = {"c1": c1, "c2": c2}
    for name, seconds in (("c6", 3), ("c8", 1)):
        path = os.path.join(work, name + ".m2ts")
        ff("-f", "lavfi", "-i", "sine=f=880:sample_rate=48000", "-t", str(seconds), "-c:a", "ac3",
           "-b:a", "96k", "-frame_size", "1536", *ts, "-streamid", "0:0x1100", path)
        clips[name] = path
    return clips


def probe(path, key_pid=0x1011):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "frame=pkt_pos,pict_type", "-of", "json", path],
                         check=True, capture_output=True, text=True).stdout
    frames = json.loads(out).get("frames", [])
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                          "stream=index,id,codec_name:packet=stream_index,pts,pos,flags,size", "-of", "json", path],
                         check=True, capture_output=True, text=True).stdout
    j = json.loads(out)
    streams = {s["index"]: {"pid": int(s["id"], 16), "codec": s["codec_name"], "pes": []} for s in j["streams"]}
    keyframes = []
    for p in j["packets"]:
        if "pos" not in p or "pts" not in p:
            continue
        s = streams[p["stream_index"]]
        s["pes"].append({"pts": int(p["pts"]), "spn": int(p["pos"]) // 192})
        if s["pid"] == key_pid and "K" in p["flags"]:
            keyframes.append({"pts": int(p["pts"]), "spn": int(p["pos"]) // 192, "size": int(p["size"])})
    pict = [{"spn": int(f["pkt_pos"]) // 192, "type": f["pict_type"]} for f in frames if "pkt_pos" in f]
    video = [s for s in streams.values() if s["pid"] == key_pid][0]
    last = max(p["pts"] for p in video["pes"])
    return {"file": path, "packets": os.path.getsize(path) // 192, "keyframes": keyframes,
            "streams": sorted(streams.values(), key=lambda s: s["pid"]), "picture_types": pict,
            "first_pts": min(p["pts"] for p in video["pes"]), "end_pts": last + 3600}


def iend_class(size):
    """Key-frame size class: how many aligned-unit blocks the picture spans."""
    units = (size + 6143) // 6144
    c = 1
    while c < 7 and units > (1 << (c - 1)):
        c += 1
    return c


def ep_stream(src, pid=0x1011, per_coarse=2, fine_gap=0):
    coarse, fine = [], []
    for i, k in enumerate(src["keyframes"]):
        pts, spn = k["pts"], k["spn"]
        cur = coarse[-1] if coarse else None
        if (cur is None or len(fine) - cur["ref"] >= per_coarse or (pts >> 19) != cur["pts"]
                or (spn >> 17) != (cur["spn"] >> 17)):
            coarse.append({"ref": len(fine), "pts": (pts >> 19) & 0x3FFF, "spn": spn})
        fine.append({"angle": i % 2, "iend": iend_class(k["size"]), "pts": (pts >> 9) & 0x7FF,
                     "spn": spn & 0x1FFFF, "full_pts": pts & ~0x1FF, "full_spn": spn})
    return {"pid": pid, "type": 1, "coarse": coarse, "fine": fine, "fine_gap": fine_gap}


VIDEO_H264 = {"coding": 0x1B, "format": 6, "rate": 3, "aspect": 3, "cc": 0}
VIDEO_MPEG2 = {"coding": 0x02, "format": 6, "rate": 3, "aspect": 2, "cc": 1}


def audio(coding, lang, presentation=3, frequency=1):
    return {"coding": coding, "presentation": presentation, "frequency": frequency, "lang": lang}


def pg(lang):
    return {"coding": 0x90, "lang": lang}


def clip_streams(name):
    if name == "c1":
        return [dict(VIDEO_H264, pid=0x1011), dict(audio(0x81, "eng"), pid=0x1100),
                dict(audio(0x84, "fra"), pid=0x1101), dict(audio(0x80, "deu", 1, 1), pid=0x1102),
                dict(pg("eng"), pid=0x1200), dict(pg("jpn"), pid=0x1201)]
    if name in ("c6", "c8"):
        return [dict(audio(0x81, "eng"), pid=0x1100)]
    return [dict(VIDEO_MPEG2, pid=0x1011), dict(audio(0x81, "spa"), pid=0x1100)]


def clip_info(src, name, **extra):
    start, end = src["first_pts"] // 2, src["end_pts"] // 2
    c = {"source": name, "version": "0200", "stream_type": 1, "application_type": 1, "rate": 6000000,
         "packets": src["packets"], "ts_type_info": [0x80] + list(b"HDMV") + [0] * 25, "atc_deltas": [],
         "fonts": [],
         "atc": [{"spn": 0, "offset_stc_id": 0, "stc": [{"pcr_pid": 0x1011, "spn": 0, "start": start,
                                                          "end": end}]}],
         "programs": [{"spn": 0, "pmt_pid": 0x100, "streams": clip_streams(name)}],
         "cpi": [ep_stream(src, pid=0x1100 if name in ("c6", "c8") else 0x1011,
                           fine_gap=4 if name == "c2" else 0)], "ext": {}}
    if name in ("c6", "c8"):
        c["cpi"][0]["type"] = 3
    c.update(extra)
    return c


def stn_entry(s, stream_type=1, **more):
    e = {k: v for k, v in s.items() if k not in ("aspect", "cc")}
    e.update({"stream_type": stream_type}, **more)
    return e


def stn_for(clip, extra=False):
    streams = clip["programs"][0]["streams"]
    v = [stn_entry(s) for s in streams if bdwrite.is_video(s["coding"])]
    a = [stn_entry(s) for s in streams if bdwrite.is_audio(s["coding"])]
    p = [stn_entry(s) for s in streams if s["coding"] == 0x90]
    stn = {"primary_video": v, "primary_audio": a, "pg": p, "ig": [], "secondary_audio": [],
           "secondary_video": [], "pip_pg_count": 0}
    if extra:
        stn["pg"].append(stn_entry(dict(pg("kor"), pid=0x1202)))
        stn["pip_pg_count"] = 1
        stn["ig"] = [stn_entry({"coding": 0x91, "lang": "eng", "pid": 0x1400})]
        stn["secondary_audio"] = [{"stream": stn_entry(dict(audio(0xA1, "ita"), pid=0x1A00)),
                                   "primary_audio_refs": [1, 2, 3]}]
        stn["secondary_video"] = [{"stream": stn_entry(dict(VIDEO_H264, pid=0x1B00), attr_extra=4),
                                   "audio_refs": [1], "pg_refs": [1, 2]}]
        # Later versions lengthen attribute blocks; the reader follows the stored length.
        stn["primary_audio"][0]["attr_extra"] = 3
    return stn


def item(clip, number, cc=1, angles=None, extra=False, pad=0):
    stc = clip["atc"][0]["stc"][0]
    return {"clip": f"{number:05d}", "codec": "M2TS", "connection_condition": cc, "stc_id": 0,
            "in": stc["start"], "out": stc["end"], "uo_mask": [0, 0, 0, 0, 0, 0, 0, 0x10],
            "random_access": 0, "still_mode": 0, "still_time": 0, "angles": angles,
            "stn": stn_for(clip, extra), "pad": pad}


def marks_for(items):
    out = []
    for i, it in enumerate(items):
        out.append({"type": 1, "item": i, "time": it["in"], "pid": 0xFFFF, "duration": 0})
    first = items[0]
    out.insert(1, {"type": 1, "item": 0, "time": (first["in"] + first["out"]) // 2, "pid": 0xFFFF,
                   "duration": 0})
    out.append({"type": 2, "item": 0, "time": first["in"] + 4500, "pid": 0x1011, "duration": 9000})
    return out


def playlist(items, sub_paths=(), ext=None, playback_type=1):
    pl = {"version": "0200", "playback_type": playback_type, "playback_count": 0,
          "uo_mask": [0] * 8, "app_flags": [0x40, 0], "play_items": items, "sub_paths": list(sub_paths),
          "marks": marks_for(items)}
    if ext:
        pl["ext"] = ext
    return pl


def sub_item(clip, number, sync_item=0, sync_pts=None):
    stc = clip["atc"][0]["stc"][0]
    return {"clip": f"{number:05d}", "codec": "M2TS", "connection_condition": 1, "stc_id": 0,
            "in": stc["start"], "out": stc["end"], "sync_item": sync_item,
            "sync_pts": stc["start"] if sync_pts is None else sync_pts, "clips": []}


def ss_entry(pid):
    return {"stream_type": 1, "pid": pid}


def stn_ss_for(it):
    stn = it["stn"]
    t = {"flags": [0x80, 0], "videos": [], "pgs": [], "igs": []}
    for _ in stn["primary_video"]:
        t["videos"].append({"stream": dict(VIDEO_H264, stream_type=1, pid=0x1012, coding=0x20),
                            "stored": [0, 3]})
    for i in range(len(stn["pg"]) - stn["pip_pg_count"]):
        flags = [4, 3][i % 2]
        t["pgs"].append({"offset_ref": i, "flags": flags, "left": ss_entry(0x1220 + i),
                         "right": ss_entry(0x1240 + i), "top": ss_entry(0x1260 + i),
                         "bottom": ss_entry(0x1280 + i)})
    for i in range(len(stn["ig"])):
        t["igs"].append({"head": [i, 0, 0, 1], "left": ss_entry(0x1420), "right": ss_entry(0x1440)})
    return t


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def link(src, dst):
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    if os.path.exists(dst):
        os.remove(dst)
    try:
        os.link(src, dst)
    except OSError:
        shutil.copyfile(src, dst)


def write_disc(root, avchd, playlists, clips, streams, titles):
    """playlists: {n: dict}; clips: {n: dict}; streams: {n: source path}."""
    bd = os.path.join(root, "BDMV")
    idx, mobj = bdwrite.index_bdmv(titles), bdwrite.movie_object(titles)
    if avchd:
        names = {"index": "INDEX.BDM", "mobj": "MOVIEOBJ.BDM", "mpls": "%05d.MPL", "clpi": "%05d.CPI",
                 "m2ts": "%05d.MTS"}
    else:
        names = {"index": "index.bdmv", "mobj": "MovieObject.bdmv", "mpls": "%05d.mpls",
                 "clpi": "%05d.clpi", "m2ts": "%05d.m2ts"}
    dirs = [bd] if avchd else [bd, os.path.join(bd, "BACKUP")]
    for d in dirs:
        write(os.path.join(d, names["index"]), idx)
        write(os.path.join(d, names["mobj"]), mobj)
        for n, pl in playlists.items():
            write(os.path.join(d, "PLAYLIST", names["mpls"] % n), bdwrite.mpls(pl))
        for n, c in clips.items():
            write(os.path.join(d, "CLIPINF", names["clpi"] % n), bdwrite.clpi(c))
    for n, src in streams.items():
        link(src, os.path.join(bd, "STREAM", names["m2ts"] % n))
    os.makedirs(os.path.join(bd, "AUXDATA"), exist_ok=True)
    os.makedirs(os.path.join(bd, "BDJO"), exist_ok=True)
    os.makedirs(os.path.join(bd, "JAR"), exist_ok=True)
    return {"root": os.path.relpath(root, os.path.dirname(os.path.dirname(root))), "avchd": avchd,
            "names": names, "playlists": {f"{n:05d}": pl for n, pl in playlists.items()},
            "clips": {f"{n:05d}": c for n, c in clips.items()},
            "streams": {f"{n:05d}": os.path.basename(s) for n, s in streams.items()}}


def out_of_mux_item(clip, number, sub_clip):
    """A play item whose primary audio comes from sub path 0 (type 5)."""
    it = item(clip, number)
    it["stn"]["primary_audio"] = [stn_entry(dict(audio(0x81, "eng"), pid=0x1100), stream_type=2,
                                            subpath_id=0, subclip_id=0)]
    return it


def extra_playlists(playlists, clips, info, c1, c2):
    """Playlists for the engine's playback: still, out-of-mux audio (also
    repeated), random access, a missing stream file and a BACKUP-only one."""
    c6, c8 = clip_info(info["c6"], "c6"), clip_info(info["c8"], "c8")
    sync = c1["atc"][0]["stc"][0]["start"]
    clips[6], clips[7], clips[8] = c6, c2, c8
    still = item(c2, 2)
    still["still_mode"] = 2
    playlists[3] = playlist([still, item(c2, 2)])
    playlists[4] = playlist([out_of_mux_item(c1, 1, c6)],
                            sub_paths=[{"type": 5, "repeat": 0, "items": [sub_item(c6, 6, sync_pts=sync)]}])
    # The 1 s audio repeats under the 2 s play item.
    playlists[9] = playlist([out_of_mux_item(c1, 1, c8)],
                            sub_paths=[{"type": 5, "repeat": 1, "items": [sub_item(c8, 8, sync_pts=sync)]}])
    locked = item(c1, 1)
    locked["random_access"] = 1
    playlists[5] = playlist([item(c1, 1), locked])
    # An entry mark in the middle of the play item that forbids random access.
    playlists[5]["marks"].append({"type": 1, "item": 1, "time": (locked["in"] + locked["out"]) // 2,
                                  "pid": 0xFFFF, "duration": 0})
    # Clip 7's information is present, its stream file is not.
    playlists[6] = playlist([item(c2, 7)])
    # Preloaded graphics: interactive graphics from a type-3 sub path and a
    # subtitle stream from a type-4 sub path, both over clip 1's graphics PIDs.
    ig = item(c1, 1)
    ig["stn"]["ig"] = [stn_entry({"coding": 0x91, "lang": "eng", "pid": 0x1200}, stream_type=2,
                                 subpath_id=0, subclip_id=0)]
    playlists[10] = playlist([ig], sub_paths=[{"type": 3, "repeat": 0, "items": [sub_item(c1, 1)]}])
    text = item(c1, 1)
    text["stn"]["pg"] = [stn_entry(dict(pg("jpn"), pid=0x1201), stream_type=2, subpath_id=0,
                                   subclip_id=0)]
    playlists[11] = playlist([text], sub_paths=[{"type": 4, "repeat": 0, "items": [sub_item(c1, 1)]}])
    # A seamless connection (condition 5) between two play items of clip 1.
    playlists[12] = playlist([item(c1, 1), item(c1, 1, cc=5)])
    playlists[8] = playlist([item(c2, 2)])
    playlists[8]["backup_only"] = True
    pip_playlists(playlists, clips, info, c1)


def pip_playlists(playlists, clips, info, c1):
    """Picture-in-picture over a 1 s out-of-mux clip (13), and a browsable
    slideshow whose 3 s audio runs on its own under two play items (14)."""
    c8 = clips[8]
    sync = c1["atc"][0]["stc"][0]["start"]
    pip = out_of_mux_item(c1, 1, c8)
    from_sub = {"stream_type": 2, "subpath_id": 0, "subclip_id": 0}
    pip["stn"]["secondary_video"] = [{"stream": stn_entry(dict(VIDEO_H264, pid=0x1B00), **from_sub),
                                      "audio_refs": [0], "pg_refs": []}]
    pip["stn"]["secondary_audio"] = [{"stream": stn_entry(dict(audio(0xA1, "eng"), pid=0x1A00), **from_sub),
                                      "primary_audio_refs": [0]}]
    playlists[13] = playlist([pip], sub_paths=[{"type": 5, "repeat": 0, "items": [sub_item(c8, 8, sync_pts=sync)]}])
    clips[13] = clip_info(info["c1"], "c1", application_type=3)
    shows = [out_of_mux_item(clips[13], 13, None), out_of_mux_item(clips[13], 13, None)]
    playlists[14] = playlist(shows, sub_paths=[{"type": 2, "repeat": 0,
                                                "items": [sub_item(clips[6], 6, sync_pts=sync)]}])


HOUR = 3600 * 45000


def spanned(clip, number, ticks, audios=None, pgs=None):
    """A play item of `ticks` 45 kHz ticks from the clip's start, however
    short the clip is: the disc scan reads playlists, never the streams."""
    it = item(clip, number)
    it["out"] = it["in"] + ticks
    if audios is not None:
        it["stn"]["primary_audio"] = [stn_entry(dict(audio(0x81, lang), pid=0x1100 + i))
                                      for i, lang in enumerate(audios)]
    if pgs is not None:
        it["stn"]["pg"] = [stn_entry(dict(pg(lang), pid=0x1200 + i)) for i, lang in enumerate(pgs)]
    return it


def scan_discs(out, c1, c2, srcs):
    """Discs for the source filter's scan: long playlists over the short clips
    (a main feature and its repeats), the 20-minute edge and repeated clips."""
    # The clips' time-stamp sequences reach past the longest play item.
    c1, c2 = json.loads(json.dumps(c1)), json.loads(json.dumps(c2))
    for c in (c1, c2):
        stc = c["atc"][0]["stc"][0]
        stc["end"] = stc["start"] + 3 * HOUR
    clips, streams = {1: c1, 2: c2}, {1: srcs["c1"], 2: srcs["c2"]}
    main = {1: playlist([spanned(c1, 1, 2 * HOUR)]),
            2: playlist([spanned(c1, 1, 2 * HOUR, ["eng", "fra", "deu", "spa", "ita"],
                                 ["eng", "fra", "deu", "spa"])]),
            800: playlist([spanned(c1, 1, 30 * 45000)])}
    chinese = {1: playlist([spanned(c1, 1, 2 * HOUR, ["chi"], [])]),
               2: playlist([spanned(c1, 1, 2 * HOUR, ["eng", "fra", "deu", "spa", "ita"],
                                    ["eng", "fra", "deu", "spa"])])}
    third = HOUR // 3
    edge = {3: playlist([spanned(c1, 1, third), spanned(c1, 1, third), spanned(c2, 2, third)]),
            4: playlist([spanned(c1, 1, third), spanned(c2, 2, third), spanned(c1, 1, third)]),
            5: playlist([spanned(c2, 2, 54000000)]),
            6: playlist([spanned(c2, 2, 53999999)])}
    discs = {}
    for name, playlists in (("scan", main), ("scan_chinese", chinese), ("scan_edge", edge)):
        discs[name] = write_disc(os.path.join(out, name), False, playlists, clips, streams, [0])
    # Any ten-character name counts by its first five digits; others are not looked at.
    write(os.path.join(out, "scan", "BDMV", "PLAYLIST", "00010.junk"), b"not a playlist")
    write(os.path.join(out, "scan", "BDMV", "PLAYLIST", "00011.mpls.old"), b"not a playlist")
    return discs


def interleave(base, dep, b_starts, d_starts, out):
    """The interleaved file: dependent extent i, then base extent i."""
    with open(base, "rb") as f:
        b = f.read()
    with open(dep, "rb") as f:
        d = f.read()
    b_ends = b_starts[1:] + [len(b) // 192]
    d_ends = d_starts[1:] + [len(d) // 192]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "wb") as f:
        for i in range(len(b_starts)):
            f.write(d[d_starts[i] * 192:d_ends[i] * 192])
            f.write(b[b_starts[i] * 192:b_ends[i] * 192])


def stereo_disc(out, work):
    """A stereoscopic disc: a base-view clip (10) and a second-view clip (11)
    interleaved in three extent pairs, played by playlist 1 over two play
    items, and playlist 2, the same play items without the second view."""
    ts = ["-f", "mpegts", "-mpegts_m2ts_mode", "1", "-mpegts_pmt_start_pid", "0x100"]
    base, dep = os.path.join(work, "s10.m2ts"), os.path.join(work, "s11.m2ts")
    ff("-f", "lavfi", "-i", f"testsrc2=size={SIZE}:rate=25", "-f", "lavfi", "-i", "sine=f=330:sample_rate=48000",
       "-t", "2", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "veryfast", "-g", "10",
       "-bf", "0", "-b:v", "300k", "-c:a", "ac3", "-b:a", "96k", *ts,
       "-streamid", "0:0x1011", "-streamid", "1:0x1100", base)
    ff("-f", "lavfi", "-i", f"testsrc=size={SIZE}:rate=25", "-t", "2", "-map", "0:v", "-c:v", "libx264",
       "-preset", "veryfast", "-g", "10", "-bf", "0", "-b:v", "300k", *ts, "-streamid", "0:0x1012", dep)
    sb, sd = probe(base), probe(dep, 0x1012)
    b_starts = [i * sb["packets"] // 3 for i in range(3)]
    d_starts = [i * sd["packets"] // 3 for i in range(3)]
    ssif = os.path.join(work, "s10.ssif")
    interleave(base, dep, b_starts, d_starts, ssif)
    streams = [dict(VIDEO_H264, pid=0x1011), dict(audio(0x81, "eng"), pid=0x1100)]
    c10 = clip_info(sb, "c1", programs=[{"spn": 0, "pmt_pid": 0x100, "streams": streams}],
                    ext={"extents": b_starts})
    view = [dict(VIDEO_H264, pid=0x1012, coding=0x20)]
    c11 = clip_info(sd, "c1", cpi=None, programs=[{"spn": 0, "pmt_pid": 0x100, "streams": view}],
                    ext={"extents": d_starts, "cpi_ss": [ep_stream(sd, pid=0x1012)],
                         "programs_ss": [{"spn": 0, "pmt_pid": 0x100, "streams": view}]})
    items = [item(c10, 10), item(c10, 10)]
    second = {"type": 8, "repeat": 0, "items": [sub_item(c11, 11, sync_item=i) for i in range(2)]}
    tables = []
    for it in items:
        t = {"flags": [0x80, 0], "pgs": [], "igs": [],
             "videos": [{"stream": dict(VIDEO_H264, stream_type=2, subpath_id=0, subclip_id=0, pid=0x1012,
                                        coding=0x20), "stored": [0, 0]}]}
        tables.append(t)
    stereo = playlist(items, ext={"stn_ss": tables, "subpath_ext": {"sub_paths": [second]}})
    flat = playlist(json.loads(json.dumps(items)))
    disc = write_disc(os.path.join(out, "stereo"), False, {1: stereo, 2: flat},
                      {10: c10, 11: c11}, {10: base, 11: dep}, [0, 1])
    link(ssif, os.path.join(out, "stereo", "BDMV", "STREAM", "SSIF", "00010.ssif"))
    return disc


def main():
    ap = argparse.ArgumentParser(allow_abbrev=False)
    ap.add_argument("output_root")
    args = ap.parse_args()
    out = os.path.join(args.output_root, "bluray")
    if os.path.exists(out):
        shutil.rmtree(out)
    work = os.path.join(out, "work")
    os.makedirs(work)
    srcs = make_clips(work)
    info = {k: probe(v, 0x1100 if k in ("c6", "c8") else 0x1011) for k, v in srcs.items()}

    c1 = clip_info(info["c1"], "c1", ext={"lpcm": [[3, 1] + [0] * 17], "extents": [0, 100, 200]})
    c2 = clip_info(info["c2"], "c2")
    c3 = clip_info(info["c1"], "c1", atc_deltas=[{"delta": 90000, "clip": "00001", "codec": "M2TS"}])
    # A text-subtitle clip (fonts after the ATC-delta table) and a dependent-view
    # clip whose EP map sits in the stereoscopic extension.
    c4 = clip_info(info["c1"], "c1", application_type=6, fonts=["00001", "00002"],
                   atc_deltas=[{"delta": 45000, "clip": "00002", "codec": "M2TS"}],
                   programs=[{"spn": 0, "pmt_pid": 0x100,
                              "streams": [{"pid": 0x1800, "coding": 0x92, "char_code": 1, "lang": "eng"}]}])
    c5 = clip_info(info["c1"], "c1", cpi=None,
                   ext={"extents": [0, 50, 150], "cpi_ss": [ep_stream(info["c1"], pid=0x1012)],
                        "programs_ss": [{"spn": 0, "pmt_pid": 0x100,
                                         "streams": [dict(VIDEO_H264, pid=0x1012, coding=0x20)]}]})

    it1, it2 = item(c1, 1), item(c2, 2)
    pl0 = playlist([it1, it2], sub_paths=[{"type": 5, "repeat": 0, "items": [sub_item(c2, 2)]}])
    angle = item(c1, 1, angles={"flags": 0x02, "entries": [{"clip": "00003", "codec": "M2TS", "stc_id": 0}]})
    pl1 = playlist([angle])
    ext_item = item(c1, 1, extra=True, pad=6)
    ext = {"pip": {"blocks": [{"item": 0, "secondary_video": 0, "stored": [0x1C, 0, 0, 0x80, 0, 0],
                               "entries": [{"time": ext_item["in"], "stored": [0x10, 0x02, 0x00, 0x30]},
                                           {"time": ext_item["in"] + 9000, "stored": [0x20, 0x04, 0x00, 0x50]}]}]},
           "stn_ss": [stn_ss_for(ext_item)],
           "subpath_ext": {"sub_paths": [{"type": 8, "repeat": 1, "items": [sub_item(c5, 5)]}]},
           "static": [1, 2, 3, 4, 5, 6, 7, 8]}
    pl2 = playlist([ext_item], ext=ext)

    playlists, clips = {0: pl0, 1: pl1, 2: pl2}, {1: c1, 2: c2, 3: c3, 4: c4, 5: c5}
    extra_playlists(playlists, clips, info, c1, c2)
    desc = {"sources": info, "discs": {}}
    streams = {1: srcs["c1"], 2: srcs["c2"], 3: srcs["c1"], 6: srcs["c6"], 8: srcs["c8"], 13: srcs["c1"]}
    desc["discs"]["bdmv"] = write_disc(os.path.join(out, "bdmv"), False, playlists, clips, streams,
                                       [0, 1, 2])
    # Playlist 2 plays stereoscopically: clip 1 interleaved with clip 5's extents.
    interleave(srcs["c1"], srcs["c1"], c1["ext"]["extents"], c5["ext"]["extents"],
               os.path.join(out, "bdmv", "BDMV", "STREAM", "SSIF", "00001.ssif"))
    # A playlist only under BACKUP: its main copy is removed.
    os.remove(os.path.join(out, "bdmv", "BDMV", "PLAYLIST", "00008.mpls"))
    av_clip = clip_info(info["c1"], "c1", ext={"clex_programs": [{"spn": 0, "pmt_pid": 0x100, "streams": [
        dict(VIDEO_H264, pid=0x1012, coding=0x20)]}], "clex_cpi": [ep_stream(info["c1"], pid=0x1012)]})
    # A camera's chapters: one recording per play item, an entry mark at each start.
    av_items = [item(av_clip, 1) for _ in range(3)]
    av_pl = playlist(av_items, ext={"plex_stn_ss": [stn_ss_for(it) for it in av_items]})
    av_pl["marks"] = [m for m in av_pl["marks"] if m["type"] == 1 and m["time"] == av_items[m["item"]]["in"]]
    desc["discs"]["avchd"] = write_disc(os.path.join(out, "avchd"), True, {0: av_pl}, {1: av_clip},
                                        {1: srcs["c1"]}, [0])
    # The same AVCHD content under BDMV names, for peers that only know those.
    desc["discs"]["avchd_twin"] = write_disc(os.path.join(out, "avchd_twin"), False, {0: av_pl},
                                             {1: av_clip}, {1: srcs["c1"]}, [0])
    desc["discs"].update(scan_discs(out, c1, c2, srcs))
    desc["discs"]["stereo"] = stereo_disc(out, work)
    with open(os.path.join(out, "description.json"), "w") as f:
        json.dump(desc, f, indent=1, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
