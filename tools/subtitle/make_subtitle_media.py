#!/usr/bin/env python3
"""Test subtitles of every text format, in several languages and encodings.

    make_subtitle_media.py MEDIA_DIR

For each language: UTF-8 references under subtitle/<lang>/ref (SRT, SAMI,
SubViewer and MicroDVD written here; ASS, SSA and LRC written by ffmpeg from
the SRT; the MicroDVD file the engine reads is ffmpeg's remux of ours), and
copies re-encoded with iconv under subtitle/<lang>/<encoding>.
subtitle/manifest.txt lists: language encoding format file reference fps.
"""
import argparse
import os
import subprocess
import sys

from subtitle_texts import ENCODINGS, TEXTS

FPS = 25


def clock(ms, sep=","):
    h, ms = divmod(ms, 3600000)
    m, ms = divmod(ms, 60000)
    s, ms = divmod(ms, 1000)
    return f"{h:02}:{m:02}:{s:02}{sep}{ms:03}"


def entries(lang):
    out = []
    for i, line in enumerate(TEXTS[lang]):
        start = 1000 + i * 3000
        end = start + 2500
        lines = [line]
        if i == 2:  # a two-line entry
            half = len(line) // 2
            lines = [line[:half].strip(), line[half:].strip()]
        out.append((start, end, lines))
    return out


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def srt(es):
    blocks = []
    for n, (s, e, lines) in enumerate(es, 1):
        body = "\r\n".join(lines)
        if n == 1:
            body = f"<i>{body}</i>"
        blocks.append(f"{n}\r\n{clock(s)} --> {clock(e)}\r\n{body}\r\n")
    return "\r\n".join(blocks) + "\r\n"


def sami(es, lang):
    head = ("<SAMI>\r\n<HEAD>\r\n<TITLE>Test</TITLE>\r\n<STYLE TYPE=\"text/css\">\r\n<!--\r\n"
            "P { margin-left: 8pt; font-size: 20pt; }\r\n"
            ".CC { Name: Captions; lang: en-US; }\r\n-->\r\n</STYLE>\r\n</HEAD>\r\n<BODY>\r\n")
    body = []
    for s, e, lines in es:
        body.append(f"<SYNC Start={s}><P Class=CC>{'<br>'.join(lines)}\r\n")
        body.append(f"<SYNC Start={e}><P Class=CC>&nbsp;\r\n")
    return head + "".join(body) + "</BODY>\r\n</SAMI>\r\n"


def subviewer(es):
    head = "[INFORMATION]\r\n[TITLE]Test\r\n[AUTHOR]\r\n[END INFORMATION]\r\n[SUBTITLE]\r\n"
    blocks = []
    for s, e, lines in es:
        blocks.append(f"{clock(s, '.')[:-1]},{clock(e, '.')[:-1]}\r\n{'[br]'.join(lines)}\r\n")
    return head + "\r\n".join(blocks)


def microdvd(es, header):
    lines = [f"{{1}}{{1}}{FPS}"] if header else []
    for s, e, text in es:
        lines.append(f"{{{s * FPS // 1000}}}{{{e * FPS // 1000}}}{'|'.join(text)}")
    return "\r\n".join(lines) + "\r\n"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def reencode(src, dst, encoding):
    with open(src, "rb") as f:
        data = f.read().decode("utf-8")
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    if encoding == "UTF-8":
        out = data.encode("utf-8")
    else:
        out = subprocess.run(["iconv", "-f", "UTF-8", "-t", encoding], input=data.encode("utf-8"),
                             capture_output=True, check=True).stdout
        if encoding == "UTF-16LE":
            out = b"\xff\xfe" + out
        elif encoding == "UTF-16BE":
            out = b"\xfe\xff" + out
    with open(dst, "wb") as f:
        f.write(out)


def main(media):
    root = os.path.join(media, "subtitle")
    manifest = []
    for lang in TEXTS:
        es = entries(lang)
        ref = os.path.join(root, lang, "ref")
        write(f"{ref}/a.srt", srt(es))
        write(f"{ref}/a.smi", sami(es, lang))
        write(f"{ref}/sv/a.sub", subviewer(es))
        write(f"{ref}/mdvd/a.sub", microdvd(es, header=True))
        for fmt in ("ass", "ssa", "lrc"):
            ffmpeg("-i", f"{ref}/a.srt", f"{ref}/a.{fmt}")
        os.makedirs(f"{ref}/mdvd-ff", exist_ok=True)
        ffmpeg("-i", f"{ref}/mdvd/a.sub", "-map", "0", "-c", "copy", "-f", "microdvd",
               f"{ref}/mdvd-ff/a.sub")
        files = [("srt", "a.srt", "a.srt"), ("ass", "a.ass", "a.ass"), ("ssa", "a.ssa", "a.ssa"),
                 ("lrc", "a.lrc", "a.lrc"), ("sami", "a.smi", "a.smi"),
                 ("subviewer", "sv/a.sub", "sv/a.sub"), ("microdvd", "mdvd-ff/a.sub", "mdvd/a.sub")]
        for encoding in ENCODINGS[lang]:
            for fmt, name, ref_name in files:
                dst = os.path.join(root, lang, encoding, name)
                reencode(f"{ref}/{name}", dst, encoding)
                manifest.append(f"{lang} {encoding} {fmt} {os.path.relpath(dst, root)} "
                                f"{lang}/ref/{ref_name} {FPS if fmt == 'microdvd' else 0}")
    write(os.path.join(root, "manifest.txt"), "\n".join(manifest) + "\n")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("media_dir", help="the test media folder; the files go to its subtitle/")
    main(parser.parse_args().media_dir)
