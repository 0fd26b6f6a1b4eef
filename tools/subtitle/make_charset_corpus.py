#!/usr/bin/env python3
"""The held-out evaluation corpus of the charset detector: subtitle files
(SRT and SAMI, alternately) of real text in fifteen languages, each written
in every encoding the detector lists for its language, beside a UTF-8
reference of the same file.

    make_charset_corpus.py MEDIA_DIR

The text comes from documentation and fortune collections (the Debian
installation guide, LilyPond's Hungarian manual, the Traditional Chinese
Debian Reference, the Polish fortunes), never from the message catalogues
and manual pages the detector's tables are built from.

Writes MEDIA_DIR/charset/<ENCODING>/<lang>-<n>.{srt,smi} and the reference
<lang>-<n>.{srt,smi}.utf8. Characters an encoding lacks are replaced by
ASCII look-alikes or dropped, in the sample and the reference alike.
"""
import argparse
import glob
import html
import os
import re
import subprocess
import sys

GUIDE = "/usr/share/doc/installation-guide-amd64"
SOURCES = {
    **{lang: [f"{GUIDE}/{lang}/*.html"] for lang in
       ("de", "fr", "es", "it", "pt", "sv", "cs", "ru", "el", "ja", "ko", "zh_CN")},
    "hu": ["/usr/share/doc/lilypond/html/Documentation/web/*.hu.html"],
    "zh_TW": ["/usr/share/debian-reference/*.zh-tw.html"],
    "pl": ["/usr/share/games/fortunes/pl/[a-z]*"],
}

CJK = ("ja", "ko", "zh_CN", "zh_TW")
# Encodings per language group; a BOM is written where the name says so.
PLAN = {
    ("de", "fr", "es", "it", "pt", "sv"): ["CP1252", "UTF-16BE-BOM", "UTF-16LE"],
    ("cs", "pl", "hu"): ["ISO-8859-2", "CP1250", "UTF-8"],
    ("ru",): ["KOI8-R", "CP1251", "UTF-16LE-BOM", "UTF-32LE-BOM"],
    ("el",): ["CP1253", "ISO-8859-7"],
    ("ja",): ["SHIFT_JIS", "EUC-JP", "ISO-2022-JP"],
    ("ko",): ["EUC-KR", "ISO-2022-KR"],
    ("zh_CN",): ["GB2312", "HZ", "UTF-8"],
    ("zh_TW",): ["BIG5", "EUC-TW"],
}
PYTHON_CODEC = {
    "CP1252": "cp1252", "UTF-16BE-BOM": "utf-16-be", "UTF-16LE": "utf-16-le", "ISO-8859-2": "iso8859_2",
    "CP1250": "cp1250", "UTF-8": "utf-8", "KOI8-R": "koi8_r", "CP1251": "cp1251",
    "UTF-16LE-BOM": "utf-16-le", "UTF-32LE-BOM": "utf-32-le", "CP1253": "cp1253",
    "ISO-8859-7": "iso8859_7", "SHIFT_JIS": "shift_jis", "EUC-JP": "euc_jp",
    "ISO-2022-JP": "iso2022_jp", "EUC-KR": "euc_kr", "ISO-2022-KR": "iso2022_kr",
    "GB2312": "gb2312", "HZ": "hz", "BIG5": "big5", "EUC-TW": None,  # iconv
}
BOMS = {"UTF-16BE-BOM": "\ufeff", "UTF-16LE-BOM": "\ufeff", "UTF-32LE-BOM": "\ufeff"}
LOOKALIKES = str.maketrans({"\u201e": '"', "\u201c": '"', "\u201d": '"', "\u2018": "'", "\u2019": "'",
                            "\u2013": "-", "\u2014": "-", "\u2026": "...", "\u00a0": " ", "\u00ab": '"',
                            "\u00bb": '"', "\u2022": "*"})
SAMPLES = 24
CHARS = 700
CJK_CHARS = 300


def paragraphs(lang):
    """Text paragraphs of a language's sources, in file order (read lazily:
    the samples need only the first few files)."""
    for pattern in SOURCES[lang]:
        for path in sorted(glob.glob(pattern)):
            if path.endswith((".dat", ".u8")):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                data = f.read()
            if not path.endswith(".html"):
                parts = data.split("\n%\n")
            else:
                parts = re.findall(r"<p[ >](.*?)</p>", data, re.S)
            for part in parts:
                text = html.unescape(re.sub(r"<[^>]*>", "", part))
                text = re.sub(r"\s+", " ", re.sub(r"\x1b\[[0-9;]*m", "", text)).strip()
                if text and native_share(text, lang) >= 0.5:
                    yield text


def native_share(text, lang):
    """Share of the letters that are not ASCII (CJK, Cyrillic, Greek), or of
    the characters that are letters (Latin-script languages)."""
    letters = [ch for ch in text if ch.isalpha()]
    if not letters:
        return 0.0
    if lang in CJK or lang in ("ru", "el"):
        return sum(not ch.isascii() for ch in letters) / len(letters)
    return len(letters) / max(1, len([ch for ch in text if not ch.isspace()]))


def samples(lang):
    size = CJK_CHARS if lang in CJK else CHARS
    out, cur = [], ""
    for text in paragraphs(lang):
        cur = (cur + " " + text).strip()
        if len(cur) >= size:
            out.append(cur[:size])
            cur = ""
            if len(out) == SAMPLES:
                break
    return out


def lines(text, width, words):
    """The text in subtitle lines of about width characters, broken between
    words or anywhere."""
    out, cur = [], ""
    for word in text.split(" ") if words else [text[i:i + width] for i in range(0, len(text), width)]:
        if cur and len(cur) + 1 + len(word) > width:
            out.append(cur)
            cur = word
        else:
            cur = (cur + " " + word).strip()
    if cur:
        out.append(cur)
    return out


def stamp(ms):
    return f"{ms // 3600000:02}:{ms // 60000 % 60:02}:{ms // 1000 % 60:02},{ms % 1000:03}"


def as_srt(rows):
    out = []
    for i in range(0, len(rows), 2):
        n = i // 2
        out.append(f"{n + 1}\r\n{stamp(n * 3000 + 1000)} --> {stamp(n * 3000 + 3500)}\r\n"
                   + "\r\n".join(rows[i:i + 2]) + "\r\n\r\n")
    return "".join(out)


def as_sami(rows):
    out = ["<SAMI>\r\n<HEAD>\r\n<TITLE>Sample</TITLE>\r\n<STYLE TYPE=\"text/css\">\r\n<!--\r\n"
           "P { font-family: Arial; }\r\n.XXCC { Name: Sample; lang: xx-XX; }\r\n-->\r\n</STYLE>\r\n"
           "</HEAD>\r\n<BODY>\r\n"]
    for i in range(0, len(rows), 2):
        n = i // 2
        out.append(f"<SYNC Start={n * 3000 + 1000}><P Class=XXCC>\r\n" + "<br>\r\n".join(rows[i:i + 2])
                   + "\r\n<SYNC Start=" + str(n * 3000 + 3500) + "><P Class=XXCC>&nbsp;\r\n")
    out.append("</BODY>\r\n</SAMI>\r\n")
    return "".join(out)


def fit(text, encoding):
    """The text as the encoding can write it: look-alikes, then drops."""
    text = text.translate(LOOKALIKES) if encoding not in ("UTF-8",) and "UTF" not in encoding else text
    codec = PYTHON_CODEC[encoding]
    if codec is None:
        return iconv(iconv(text, encoding, "-c"), "UTF-8", "-f", encoding).decode("utf-8")
    return "".join(ch for ch in text if can_encode(ch, codec))


def can_encode(ch, codec):
    try:
        ch.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


def iconv(data, to, *options):
    """Bytes (or text, as UTF-8) converted by iconv, from UTF-8 unless an
    option says otherwise."""
    args = ["iconv", "-t", to, *options]
    if "-f" not in options:
        args += ["-f", "UTF-8"]
    raw = data.encode("utf-8") if isinstance(data, str) else data
    return subprocess.run(args, input=raw, capture_output=True, check=True).stdout


def encode(text, encoding):
    codec = PYTHON_CODEC[encoding]
    return text.encode(codec) if codec else iconv(text, encoding)


def main(media):
    root = os.path.join(media, "charset")
    for langs, encodings in PLAN.items():
        for lang in langs:
            texts = samples(lang)
            if not texts:
                sys.exit(f"no text for {lang}: is its source package installed?")
            per_lang = max(2, SAMPLES // len(langs))
            for encoding in encodings:
                folder = os.path.join(root, encoding)
                os.makedirs(folder, exist_ok=True)
                for n, text in enumerate(texts[:per_lang]):
                    rows = lines(fit(text, encoding), 18 if lang in CJK else 42, lang not in CJK or lang == "ko")
                    body = as_srt(rows) if n % 2 == 0 else as_sami(rows)
                    name = os.path.join(folder, f"{lang}-{n:02}." + ("srt" if n % 2 == 0 else "smi"))
                    with open(name, "wb") as f:
                        f.write(encode(BOMS.get(encoding, "") + body, encoding))
                    with open(name + ".utf8", "wb") as f:
                        f.write(body.encode("utf-8"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("media_dir", help="the test media folder; the corpus goes to its charset/")
    main(parser.parse_args().media_dir)
