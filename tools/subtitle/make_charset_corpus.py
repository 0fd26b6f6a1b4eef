#!/usr/bin/env python3
"""The held-out evaluation corpus of the charset detector: text samples of
subtitle size from the evaluation part of corpus.py (packages CI installs),
each written in the encodings of its language.

    make_charset_corpus.py MEDIA_DIR

Writes MEDIA_DIR/charset/<ENCODING>/<n>.txt; characters an encoding lacks
are transliterated or dropped by iconv.
"""
import argparse
import os
import subprocess
import sys

import corpus

SAMPLE_CHARS = {"zh_CN": 700, "zh_TW": 700, "ja": 700, "ko": 700, "el": 450}
DEFAULT_CHARS = 1500
MAX_SAMPLES = 25

PLAN = {
    "zh_CN": ["GB2312", "UTF-8"],
    "zh_TW": ["BIG5"],
    "ja": ["SHIFT_JIS", "EUC-JP", "ISO-2022-JP"],
    "ko": ["EUC-KR", "ISO-2022-KR"],
    "ru": ["KOI8-R", "CP1251", "UTF-16LE"],
    "ce": ["ISO-8859-2", "CP1250"],
    "el": ["CP1253", "ISO-8859-7"],
    "west": ["CP1252", "UTF-16BE"],
}
BOMS = {"UTF-16LE": b"\xff\xfe", "UTF-16BE": b"\xfe\xff"}


def samples(group):
    """Samples of a group, the same number from each of its languages."""
    locales = corpus.LANGUAGES[group]
    out = []
    for locale in locales:
        out.extend(locale_samples(locale, SAMPLE_CHARS.get(group, DEFAULT_CHARS),
                                  MAX_SAMPLES // len(locales)))
    return out


def locale_samples(locale, size, limit):
    out, cur = [], []
    length = 0
    for text in corpus.locale_texts(locale, evaluation=True):
        if "%" in text or len(text) < 8:
            continue
        cur.append(text)
        length += len(text)
        if length >= size:
            out.append("\n".join(cur)[: size * 2])
            cur, length = [], 0
            if len(out) == limit:
                break
    return out


def main(media):
    root = os.path.join(media, "charset")
    for group, encodings in PLAN.items():
        texts = samples(group)
        for encoding in encodings:
            folder = os.path.join(root, encoding)
            os.makedirs(folder, exist_ok=True)
            n = 0
            for text in texts:
                done = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", encoding + "//TRANSLIT"],
                                      input=text.encode("utf-8"), capture_output=True)
                if not done.stdout:
                    continue
                with open(os.path.join(folder, f"{group}-{n:02}.txt"), "wb") as f:
                    f.write(BOMS.get(encoding, b"") + done.stdout)
                n += 1


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("media_dir", help="the test media folder; the corpus goes to its charset/")
    main(parser.parse_args().media_dir)
