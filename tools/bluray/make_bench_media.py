#!/usr/bin/env python3
"""A large Blu-ray disc for the navigation benchmark: one 200 s 720p H.264
and AC-3 clip with its clip information (EP map from the key frames) and
playlist 0 over it.

    make_bench_media.py OUTPUT_DIR
"""
import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_media  # noqa: E402

SECONDS = 200


def main():
    ap = argparse.ArgumentParser(allow_abbrev=False)
    ap.add_argument("output_dir")
    args = ap.parse_args()
    out = args.output_dir
    root = os.path.join(out, "disc")
    if os.path.exists(os.path.join(root, "BDMV", "PLAYLIST", "00000.mpls")):
        return 0
    shutil.rmtree(out, ignore_errors=True)
    work = os.path.join(out, "work")
    os.makedirs(work)
    # Ten copies of a 20 s piece, so the encode stays short.
    part, clip = os.path.join(work, "part.ts"), os.path.join(work, "big.m2ts")
    make_media.ff("-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                  "sine=f=440:sample_rate=48000", "-t", str(SECONDS // 10), "-map", "0:v", "-map",
                  "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-keyint_min", "25",
                  "-sc_threshold", "0", "-bf", "0", "-b:v", "4M", "-c:a", "ac3", "-b:a", "192k",
                  "-f", "mpegts", part)
    make_media.ff("-stream_loop", "9", "-i", part, "-map", "0:v", "-map", "0:a", "-c", "copy",
                  "-f", "mpegts", "-mpegts_m2ts_mode", "1", "-mpegts_pmt_start_pid", "0x100",
                  "-streamid", "0:0x1011", "-streamid", "1:0x1100", clip)
    info = make_media.probe(clip)
    ci = make_media.clip_info(info, "c2")
    ci["programs"][0]["streams"] = [dict(make_media.VIDEO_H264, pid=0x1011),
                                    dict(make_media.audio(0x81, "eng"), pid=0x1100)]
    it = make_media.item(ci, 1)
    it["stn"] = make_media.stn_for(ci)
    make_media.write_disc(root, False, {0: make_media.playlist([it])}, {1: ci}, {1: clip}, [0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
