"""Real text from installed Debian packages: translated message catalogues
(.mo) and manual pages, split into a training and an evaluation part.

The evaluation part comes only from the packages listed in EVAL_SOURCES
(mkvtoolnix, coreutils and gettext), which CI installs; training never reads them.
"""
import glob
import gzip
import os
import re
import struct

EVAL_SOURCES = ("mkvtoolnix", "coreutils", "gettext")

LANGUAGES = {
    "zh_CN": ["zh_CN"],
    "zh_TW": ["zh_TW"],
    "ja": ["ja"],
    "ko": ["ko"],
    "ru": ["ru"],
    "ce": ["hu", "cs", "pl"],
    "el": ["el"],
    "west": ["de", "fr", "es"],
}


def read_mo(path):
    """Translations of a .mo catalogue, as text (the header entry left out)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 28:
        return []
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic == 0x950412DE else ">"
    if struct.unpack(order + "I", data[:4])[0] != 0x950412DE:
        return []
    count, _, table = struct.unpack(order + "III", data[8:20])
    out = []
    for i in range(count):
        at = table + 8 * i
        if at + 8 > len(data):
            break
        length, offset = struct.unpack(order + "II", data[at:at + 8])
        raw = data[offset:offset + length]
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            continue
        if text.startswith("Project-Id-Version") or "Content-Type:" in text[:400]:
            continue
        out.extend(part for part in text.split("\0") if part.strip())
    return out


ESCAPES = re.compile(r"\\f(\[[A-Z]*\]|[A-Z0-9P])|\\\(..|\\\[[^\]]*\]|\\[-&e|^%s0-9c]|\\\*.")


def read_man(path):
    try:
        with gzip.open(path, "rb") as f:
            text = f.read().decode("utf-8")
    except (OSError, UnicodeDecodeError):
        return []
    lines = []
    for line in text.splitlines():
        if line.startswith((".", "'")):
            parts = line.split(None, 1)
            if len(parts) == 2 and parts[0] in (".SH", ".SS", ".TP", ".B", ".I", ".BR", ".IR", ".IP"):
                line = parts[1].replace('"', "")
            else:
                continue
        line = ESCAPES.sub("", line).strip()
        if line:
            lines.append(line)
    return ["\n".join(lines)] if lines else []


def _is_eval(path):
    name = os.path.basename(path)
    return any(name.startswith(src) for src in EVAL_SOURCES)


def texts(language_group, evaluation, root="/usr/share"):
    """All texts of a language group, from the training or evaluation part."""
    out = []
    for locale in LANGUAGES[language_group]:
        out.extend(locale_texts(locale, evaluation, root))
    return out


def locale_texts(locale, evaluation, root="/usr/share"):
    """All texts of one locale, from the training or evaluation part."""
    out = []
    for path in sorted(glob.glob(f"{root}/locale/{locale}/LC_MESSAGES/*.mo")):
        if _is_eval(path) == evaluation:
            out.extend(read_mo(path))
    for path in sorted(glob.glob(f"{root}/man/{locale}/man*/*.gz")):
        if _is_eval(path) == evaluation:
            out.extend(read_man(path))
    return out
