#!/usr/bin/env python3
"""Derives the statistical tables of the subtitle charset detector from the
training part of the corpus (corpus.py) and writes them as C++ source.

    make_charset_tables.py OUTPUT.cpp

Encodings Python lacks (EUC-TW) go through iconv. Entries that the detector's
design fixes (first ranks, a few profile values) are set after derivation.
"""
import argparse
import collections
import subprocess
import sys

import corpus

# --- encoding helpers ---------------------------------------------------------


def encode(text, codec):
    out = bytearray()
    for ch in text:
        try:
            out += ch.encode(codec)
        except UnicodeEncodeError:
            out += b" "
    return bytes(out)


def iconv(text, charset):
    done = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", charset],
                          input=text.encode("utf-8"), capture_output=True, check=False)
    return done.stdout


def double_bytes(data, second_ok):
    """(b1, b2) pairs of double-byte characters: b1 >= 0x81, second_ok(b2)."""
    i = 0
    n = len(data)
    while i < n:
        b = data[i]
        if b >= 0x81 and i + 1 < n and second_ok(data[i + 1]):
            yield b, data[i + 1]
            i += 2
        else:
            i += 1


# --- EUC byte profiles -----------------------------------------------------------


def profile(data, fixed=None, zero=(), largest=None):
    first = [0] * 94
    second = [0] * 94
    for b1, b2 in double_bytes(data, lambda b: b >= 0x40):
        if 0xA1 <= b1 <= 0xFE and 0xA1 <= b2 <= 0xFE:
            first[b1 - 0xA1] += 1
            second[b2 - 0xA1] += 1
    return normalise(first, fixed, zero, largest), normalise(second)


def normalise(counts, fixed=None, zero=(), largest=None):
    fixed = dict(fixed or {})
    for b in zero:
        fixed[b] = 0.0
    free = [i for i in range(94) if (0xA1 + i) not in fixed]
    total = sum(counts[i] for i in free) or 1
    left = 1.0 - sum(fixed.values())
    out = [0.0] * 94
    for b, v in fixed.items():
        out[b - 0xA1] = v
    for i in free:
        out[i] = counts[i] / total * left
    if largest is not None:
        # Keep the stated largest entry largest: clip the others just below it
        # and hand the excess to the remaining free entries in proportion.
        cap = out[largest - 0xA1] * 0.999
        for _ in range(8):
            excess = sum(max(0.0, out[i] - cap) for i in free)
            if excess <= 0:
                break
            for i in free:
                out[i] = min(out[i], cap)
            room = [i for i in free if out[i] < cap]
            base = sum(out[i] for i in room) or 1
            for i in room:
                out[i] += excess * out[i] / base
    return out


# --- frequency-order tables ---------------------------------------------------------


def order_table(pairs, size, index_of, first_entries):
    """Rank (0 = most used) of the character at each table index."""
    counts = collections.Counter(pairs)
    ranked = [p for p, _ in counts.most_common()]
    rank = {p: r for r, p in enumerate(ranked)}
    table = [0] * size
    unseen = len(ranked)
    for index in range(size):
        pair = index_of(index)
        if pair in rank:
            table[index] = rank[pair]
        else:
            table[index] = unseen
            unseen += 1
    table[:len(first_entries)] = first_entries
    return table


def gb_index(i):
    return (0xB0 + i // 94, 0xA1 + i % 94)


def big5_index(i):
    row, col = divmod(i, 157)
    return (0xA4 + row, 0x40 + col if col < 63 else 0xA1 + col - 63)


def sjis_index(i):
    row, col = divmod(i, 188)
    b1 = 0x81 + row if row < 31 else 0xC1 + row
    return (b1, 0x40 + col)


# --- single-byte language models -----------------------------------------------------


def is_letter(ch):
    return ch.isalpha()


def order_maps(text, codecs, top, native_only, pinned):
    """Order maps of the codecs for the language of the text, and the ranked
    letters (order 1 first). The pinned letters keep the orders the detector's
    design fixes; the other orders up to top go to the remaining letters in
    frequency order. Every codec ranks the same letters, each at its own byte.
    With native_only, Latin letters never rank among the frequent ones
    (Cyrillic and Greek text quotes program names in Latin letters)."""
    freq = collections.Counter(ch for ch in text if is_letter(ch) and not (native_only and ch.isascii()))
    # Letters of the language, most used first, that every codec writes in one byte.
    usable = [ch for ch, _ in freq.most_common()
              if all(len(encode_strict(ch, c) or b"") == 1 for c in codecs)]
    ranked = [None] * top
    for order, ch in pinned.items():
        ranked[order - 1] = ch
    rest = iter(ch for ch in usable if ch not in pinned.values())
    ranked = [ch if ch is not None else next(rest) for ch in ranked]
    maps = []
    for codec in codecs:
        m = [0] * 256
        for b in range(256):
            try:
                ch = bytes([b]).decode(codec)
            except UnicodeDecodeError:
                m[b] = 250 if b >= 0x80 else 255
                continue
            if ch in "\n\r":
                m[b] = 254
            elif ord(ch) < 0x20 or 0x7F <= ord(ch) < 0xA0:
                m[b] = 255
            elif ch.isdigit():
                m[b] = 252
            elif is_letter(ch) and native_only and ch.isascii():
                # Latin letters in Cyrillic or Greek text are markup and
                # program names (an ASS header): they count as signs, so
                # they do not water down the language's share of letters.
                m[b] = 253
            elif is_letter(ch):
                m[b] = 0  # filled below
            else:
                m[b] = 253
        for r, ch in enumerate(ranked):
            m[encode_strict(ch, codec)[0]] = r + 1
        other = 64
        for b in range(256):
            if m[b] == 0:
                m[b] = other if other < 250 else 251
                other += 1
        maps.append(m)
    return maps, ranked


def encode_strict(ch, codec):
    try:
        return ch.encode(codec)
    except UnicodeEncodeError:
        return None


MATRIX_TOP = 512  # cells of category 3, and as many of category 2


def matrix(text, letters):
    """Sequence categories of the letter pairs (row: current letter, column:
    the one before): the 512 most frequent pairs 3, the next 512 2, the other
    pairs seen 1, the rest 0. Pairs seen equally often (or never) rank by the
    product of their letters' frequencies."""
    order = {ch: i + 1 for i, ch in enumerate(letters)}
    pairs = collections.Counter()
    singles = collections.Counter()
    prev = None
    for ch in text:
        cur = order.get(ch)
        if cur is not None:
            singles[cur] += 1
            if prev is not None:
                pairs[(cur, prev)] += 1
        prev = cur
    cells = [(cur, prev) for cur in range(1, len(letters) + 1) for prev in range(1, len(letters) + 1)]
    cells.sort(key=lambda c: (-pairs[c], -singles[c[0]] * singles[c[1]], c))
    m = [0] * 4096
    for rank, (cur, prev) in enumerate(cells):
        if rank < MATRIX_TOP:
            m[64 * cur + prev] = 3
        elif rank < 2 * MATRIX_TOP:
            m[64 * cur + prev] = 2
        else:
            m[64 * cur + prev] = 1 if pairs[(cur, prev)] else 0
    return m


# --- output ---------------------------------------------------------------------------


def c_array(ctype, name, values, per_line=12, fmt=str):
    lines = [f"const {ctype} {name}[{len(values)}] = {{"]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt(v) for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main(out_path):
    text = {g: "\n".join(corpus.texts(g, evaluation=False)) for g in corpus.LANGUAGES}
    parts = []

    gb = encode(text["zh_CN"], "gb2312")
    big5 = encode(text["zh_TW"], "big5")
    euctw = iconv(text["zh_TW"], "EUC-TW")
    euckr = encode(text["ko"], "euc_kr")
    eucjp = encode(text["ja"], "euc_jp")
    sjis = encode(text["ja"], "shift_jis")

    profiles = {
        "Gb2312": profile(gb, fixed={0xA1: 0.011628, 0xD1: 0.117054}, largest=0xD1),
        "EucTw": profile(euctw, zero=range(0xA1, 0xA7)),
        "Big5": profile(big5, fixed={0xA4: 0.114427, 0xA5: 0.061058, 0xA6: 0.075598}),
        "EucKr": profile(euckr, zero=range(0xA1, 0xA7)),
        "EucJp": profile(eucjp, fixed={0xA1: 0.364808, 0xA4: 0.145325, 0xA5: 0.304891}),
    }
    for name, (first, second) in profiles.items():
        parts.append(c_array("float", f"k{name}FirstFreq", first, 8, lambda v: f"{v:.6f}f"))
        parts.append(c_array("float", f"k{name}SecondFreq", second, 8, lambda v: f"{v:.6f}f"))

    gb_pairs = [p for p in double_bytes(gb, lambda b: b >= 0xA1) if p[0] >= 0xB0]
    kr_pairs = [p for p in double_bytes(euckr, lambda b: b >= 0xA1) if p[0] >= 0xB0]
    b5_pairs = [p for p in double_bytes(big5, lambda b: b >= 0x40) if p[0] >= 0xA4]
    sj_pairs = list(double_bytes(sjis, lambda b: b >= 0x40))
    parts.append(c_array("uint32_t", "kGb2312Order", order_table(
        gb_pairs, 3760, gb_index, [1671, 749, 1443, 2364, 3924, 3807, 2330, 3921]), 16))
    parts.append(c_array("uint32_t", "kEucKrOrder", order_table(
        kr_pairs, 2352, gb_index, [13, 130, 120, 1396, 481, 1719, 1720, 328]), 16))
    parts.append(c_array("uint32_t", "kBig5Order", order_table(
        b5_pairs, 5376, big5_index, [1, 1801, 1506, 255, 1431, 198, 9, 82]), 16))
    parts.append(c_array("uint32_t", "kSjisOrder", order_table(
        sj_pairs, 4368, sjis_index, [40, 1, 6, 182, 152, 180, 295, 2127]), 16))

    # Binding orders: Hungarian e, a, t, n, s, á, é; Russian о, е, а (KOI8-R);
    # Greek α, τ, ε (ISO-8859-7).
    models = [
        ("ru", ["koi8_r", "cp1251"], ["kKoi8rOrderMap", "kWin1251OrderMap"], "kRussianMatrix", 63, True,
         {1: "о", 2: "е", 3: "а"}),
        ("ce", ["iso8859_2", "cp1250"], ["kIso88592OrderMap", "kWin1250OrderMap"], "kHungarianMatrix", 63,
         False, {1: "e", 2: "a", 3: "t", 4: "n", 5: "s", 14: "á", 15: "é"}),
        ("el", ["cp1253", "iso8859_7"], ["kWin1253OrderMap", "kIso88597OrderMap"], "kGreekMatrix", 61, True,
         {1: "α", 2: "τ", 3: "ε"}),
    ]
    for group, codecs, names, matrix_name, top, native, pinned in models:
        maps, letters = order_maps(text[group], codecs, top, native, pinned)
        for name, m in zip(names, maps):
            parts.append(c_array("uint8_t", name, m, 16))
        parts.append(c_array("uint8_t", matrix_name, matrix(text[group], letters), 32))

    with open(out_path, "w", encoding="utf-8") as f:
        f.write("// Generated by tools/subtitle/make_charset_tables.py from the training corpus;\n")
        f.write("// do not edit by hand.\n")
        f.write('#include "charset_tables.h"\n\n')
        f.write("\n\n".join(parts))
        f.write("\n")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output", help="the C++ table file to write")
    main(parser.parse_args().output)
