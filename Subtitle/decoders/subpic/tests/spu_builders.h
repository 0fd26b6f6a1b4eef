// Sub-picture units for tests: DVD (2-bit) and HD DVD (8-bit) forms with
// their display-control sequences, and DVD packs around a unit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace sputest {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::vector<uint8_t>>;  // rows of pixel values

struct Seq {
    uint16_t stm;
    Bytes commands;
};

// 2-bit run-length coding, one line, padded to a byte.
inline Bytes Rle2Line(const std::vector<uint8_t>& line) {
    std::vector<uint8_t> nibbles;
    for (size_t i = 0; i < line.size();) {
        size_t n = 1;
        while (i + n < line.size() && line[i + n] == line[i] && n < 255) ++n;
        const bool toEnd = i + n == line.size() && n >= 64;
        const unsigned v = unsigned(toEnd ? 0 : n) << 2 | line[i];
        const int count = toEnd ? 4 : n < 4 ? 1 : n < 16 ? 2 : n < 64 ? 3 : 4;
        for (int k = count - 1; k >= 0; --k) nibbles.push_back(uint8_t(v >> (4 * k) & 0xF));
        i += n;
    }
    if (nibbles.size() % 2) nibbles.push_back(0);
    Bytes out;
    for (size_t i = 0; i < nibbles.size(); i += 2)
        out.push_back(uint8_t(nibbles[i] << 4 | nibbles[i + 1]));
    return out;
}

// 8-bit coding: single pixels as 00 cc or 01 cccccccc, runs of 2-9 as
// 11 c 0 rrr, longer ones as 11 c 1 rrrrrrr.
inline Bytes Rle8Line(const std::vector<uint8_t>& line) {
    std::vector<bool> bits;
    auto put = [&](unsigned v, int n) {
        for (int k = n - 1; k >= 0; --k) bits.push_back((v >> k) & 1);
    };
    for (size_t i = 0; i < line.size();) {
        size_t n = 1;
        while (i + n < line.size() && line[i + n] == line[i] && n < 127 + 9) ++n;
        if (n >= 10) {
            put(3, 2), put(line[i], 8), put(1, 1), put(unsigned(n - 9), 7);
        } else if (n >= 2) {
            put(3, 2), put(line[i], 8), put(0, 1), put(unsigned(n - 2), 3);
        } else if (line[i] < 4) {
            put(0, 2), put(line[i], 2);
        } else {
            put(1, 2), put(line[i], 8);
        }
        i += n;
    }
    while (bits.size() % 8) bits.push_back(false);
    Bytes out(bits.size() / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) out[i / 8] |= uint8_t(bits[i] << (7 - i % 8));
    return out;
}

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

// A display area command (0x05 or 0x85) with 12-bit fields.
inline Bytes Area(int x0, int x1, int y0, int y1, uint8_t op = 0x05) {
    return {op,          uint8_t(x0 >> 4), uint8_t((x0 & 0xF) << 4 | x1 >> 8),
            uint8_t(x1), uint8_t(y0 >> 4), uint8_t((y0 & 0xF) << 4 | y1 >> 8),
            uint8_t(y1)};
}

// A unit: pixel data (even lines, then odd lines), field offsets set by a
// command the first sequence starts with, then the sequences. hd: the
// HD DVD form, its pixels 8-bit unless eightBit says otherwise.
inline Bytes Unit(const Lines& lines, std::vector<Seq> seqs, bool hd = false,
                  bool eightBit = true) {
    Bytes top, bottom;
    for (size_t y = 0; y < lines.size(); ++y) {
        const Bytes l = hd && eightBit ? Rle8Line(lines[y]) : Rle2Line(lines[y]);
        (y % 2 ? bottom : top).insert((y % 2 ? bottom : top).end(), l.begin(), l.end());
    }
    const uint32_t start = hd ? 10 : 4;
    const uint32_t topAt = start, bottomAt = start + uint32_t(top.size());
    Bytes offsets;
    if (hd) {
        offsets = {0x86};
        Put32(offsets, topAt);
        Put32(offsets, bottomAt);
    } else {
        offsets = {0x06};
        Put16(offsets, topAt);
        Put16(offsets, bottomAt);
    }
    seqs[0].commands.insert(seqs[0].commands.begin(), offsets.begin(), offsets.end());
    const uint32_t table = bottomAt + uint32_t(bottom.size());
    const uint32_t header = hd ? 6 : 4;
    std::vector<uint32_t> at;
    uint32_t pos = table;
    for (const Seq& s : seqs) {
        at.push_back(pos);
        pos += header + uint32_t(s.commands.size()) + 1;  // 0xFF ends each
    }
    Bytes u;
    if (hd) {
        Put16(u, 0);
        Put32(u, pos);
        Put32(u, table);
    } else {
        Put16(u, pos);
        Put16(u, table);
    }
    u.insert(u.end(), top.begin(), top.end());
    u.insert(u.end(), bottom.begin(), bottom.end());
    for (size_t i = 0; i < seqs.size(); ++i) {
        Put16(u, seqs[i].stm);
        const uint32_t next = i + 1 < seqs.size() ? at[i + 1] : at[i];
        hd ? Put32(u, next) : Put16(u, next);
        u.insert(u.end(), seqs[i].commands.begin(), seqs[i].commands.end());
        u.push_back(0xFF);
    }
    return u;
}

// The unit cut into 2048-byte packs of sub-stream `id`, the first with PTS.
inline std::vector<Bytes> Packs(const Bytes& unit, uint8_t id, uint32_t pts) {
    std::vector<Bytes> packs;
    for (size_t at = 0; at < unit.size() || packs.empty();) {
        const bool first = at == 0;
        const size_t hdl = first ? 5 : 0;
        const size_t room = 2048 - 24 - hdl;
        const size_t n = std::min(room, unit.size() - at);
        Bytes p(2048, 0xFF);
        const uint8_t header[14] = {0, 0,    1,    0xBA, 0x44, 0,    0x04,
                                    0, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
        std::copy(header, header + 14, p.begin());
        uint8_t* pes = &p[14];
        pes[0] = 0, pes[1] = 0, pes[2] = 1, pes[3] = 0xBD;
        const size_t len = 3 + hdl + 1 + n;
        pes[4] = uint8_t(len >> 8), pes[5] = uint8_t(len);
        pes[6] = 0x81, pes[7] = first ? 0x80 : 0, pes[8] = uint8_t(hdl);
        if (first) {
            pes[9] = uint8_t(0x21 | (pts >> 29 & 0x0E));
            pes[10] = uint8_t(pts >> 22), pes[11] = uint8_t(pts >> 14 | 1);
            pes[12] = uint8_t(pts >> 7), pes[13] = uint8_t(pts << 1 | 1);
        }
        pes[9 + hdl] = id;
        std::copy(unit.begin() + ptrdiff_t(at), unit.begin() + ptrdiff_t(at + n), pes + 10 + hdl);
        packs.push_back(p);
        at += n;
    }
    return packs;
}

}  // namespace sputest

namespace sputest {

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace sputest
