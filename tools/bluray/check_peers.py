#!/usr/bin/env python3
"""Checks the written test discs against Debian's libbluray tools: for every
disc, `bd_list_titles -a -l` must list each written playlist with the
duration, chapters, angles, clips, stream counts and languages that
description.json says were written.

    check_peers.py MEDIA_ROOT
"""
import argparse
import json
import os
import re
import subprocess
import sys

LINE = re.compile(r"index:\s*(\d+) duration: (\d\d):(\d\d):(\d\d) chapters:\s*(\d+) angles:\s*(\d+) "
                  r"clips:\s*(\d+) \(playlist: (\d{5})\.(\w+)\) V:(\d+) A:(\d+)\s+PG:(\d+)\s+IG:(\d+)\s+"
                  r"SV:(\d+) SA:(\d+)")


def expected(pl):
    items = pl["play_items"]
    first = items[0]["stn"]
    seconds = sum(it["out"] - it["in"] for it in items) // 45000
    return {
        "duration": seconds,
        "chapters": sum(1 for m in pl["marks"] if m["type"] == 1),
        "angles": max(1 + len(it["angles"]["entries"]) if it["angles"] else 1 for it in items),
        "clips": len(items),
        "counts": [len(first["primary_video"]), len(first["primary_audio"]),
                   len(first["pg"]), len(first["ig"]), len(first["secondary_video"]),
                   len(first["secondary_audio"])],
        "audio": [s["lang"] for s in first["primary_audio"]],
        "pg": [s["lang"] for s in first["pg"]],
    }


def listed(root):
    run = subprocess.run(["bd_list_titles", "-a", "-l", root], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise SystemExit(f"bd_list_titles failed on {root}: {run.stderr}")
    titles = {}
    current = None
    for line in run.stdout.splitlines():
        m = LINE.search(line)
        if m:
            g = m.groups()
            current = {"duration": int(g[1]) * 3600 + int(g[2]) * 60 + int(g[3]),
                       "chapters": int(g[4]), "angles": int(g[5]), "clips": int(g[6]),
                       "counts": [int(x) for x in g[9:15]], "audio": [], "pg": []}
            titles[g[7]] = current
        elif current is not None and line.strip().startswith("AUD:"):
            current["audio"] = line.split(":", 1)[1].split()
        elif current is not None and line.strip().startswith("PG :"):
            current["pg"] = line.split(":", 1)[1].split()
    return titles


def main():
    ap = argparse.ArgumentParser(allow_abbrev=False)
    ap.add_argument("media_root")
    args = ap.parse_args()
    base = os.path.join(args.media_root, "bluray")
    with open(os.path.join(base, "description.json")) as f:
        desc = json.load(f)
    failures = []
    for name, disc in sorted(desc["discs"].items()):
        got = listed(os.path.join(base, name))
        # The lister does not look under BACKUP.
        want = {n: expected(pl) for n, pl in disc["playlists"].items() if not pl.get("backup_only")}
        if sorted(got) != sorted(want):
            failures.append(f"{name}: playlists {sorted(got)} listed, {sorted(want)} written")
        for n in sorted(set(got) & set(want)):
            for key, value in want[n].items():
                if got[n][key] != value:
                    failures.append(f"{name}/{n}: {key} listed {got[n][key]}, written {value}")
        print(f"{name}: {len(got)} playlists checked")
    for f in failures:
        print("MISMATCH", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
