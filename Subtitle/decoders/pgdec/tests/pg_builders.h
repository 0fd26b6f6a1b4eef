// Presentation-graphics segments for tests: type, 16-bit length, body.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pgtest {

using Bytes = std::vector<uint8_t>;

// The crop fields cx to ch are written only when cropped is set.
struct ObjRef {
    uint16_t id;
    uint8_t window;
    uint16_t x, y;
    bool forced = false;
    bool cropped = false;
    uint16_t cx = 0, cy = 0, cw = 0, ch = 0;
};

struct Win {
    uint8_t id;
    uint16_t x, y, w, h;
};

// High byte first, as the parser reads it; bits above the low 16 are lost.
inline void Put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// The length is taken from the body, so tests that need a wrong one patch bytes 1 and 2
// afterwards. A body must stay below 65536 bytes.
inline Bytes Segment(uint8_t type, const Bytes& body) {
    Bytes b{type};
    Put16(b, unsigned(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes Pcs(uint16_t w, uint16_t h, uint16_t number, uint8_t state,
                 const std::vector<ObjRef>& objs, bool paletteUpdate = false,
                 uint8_t paletteId = 0) {
    Bytes b;
    Put16(b, w);
    Put16(b, h);
    b.push_back(0x10);
    Put16(b, number);
    b.push_back(state);
    b.push_back(paletteUpdate ? 0x80 : 0);
    b.push_back(paletteId);
    b.push_back(uint8_t(objs.size()));
    for (const ObjRef& o : objs) {
        Put16(b, o.id);
        b.push_back(o.window);
        // An object both cropped and forced gets 0xC0.
        b.push_back(uint8_t((o.cropped ? 0x80 : 0) | (o.forced ? 0x40 : 0)));
        Put16(b, o.x);
        Put16(b, o.y);
        if (o.cropped) {
            Put16(b, o.cx);
            Put16(b, o.cy);
            Put16(b, o.cw);
            Put16(b, o.ch);
        }
    }
    return Segment(0x16, b);
}

inline Bytes Wds(const std::vector<Win>& wins) {
    Bytes b{uint8_t(wins.size())};
    for (const Win& w : wins) {
        b.push_back(w.id);
        Put16(b, w.x);
        Put16(b, w.y);
        Put16(b, w.w);
        Put16(b, w.h);
    }
    return Segment(0x17, b);
}

// Entries {id, Y, Cr, Cb, T}.
inline Bytes Pds(uint8_t id, uint8_t version, const std::vector<std::array<uint8_t, 5>>& entries) {
    Bytes b{id, version};
    for (const auto& e : entries) b.insert(b.end(), e.begin(), e.end());
    return Segment(0x14, b);
}

// A whole object in one fragment.
inline Bytes Ods(uint16_t id, uint8_t version, uint16_t w, uint16_t h, const Bytes& rle) {
    Bytes b;
    Put16(b, id);
    b.push_back(version);
    // Bit 0x80 makes the parser open a new object rather than extend the last one.
    b.push_back(0xC0);
    // The length includes the four bytes of width and height that follow: 600 bytes of run data
    // give 604.
    const uint32_t len = uint32_t(rle.size() + 4);
    b.push_back(uint8_t(len >> 16));
    Put16(b, len & 0xFFFF);
    Put16(b, w);
    Put16(b, h);
    b.insert(b.end(), rle.begin(), rle.end());
    return Segment(0x15, b);
}

inline Bytes End() { return Segment(0x80, {}); }

// Lines of one index filling w x h.
inline Bytes SolidRle(int w, int h, uint8_t index) {
    // Each row takes six bytes, a long coloured run and an end of line. For w = 100 and index 1
    // that is 00 C0 64 01 00 00. The length field has 14 bits, so w must not exceed 16383.
    Bytes b;
    for (int y = 0; y < h; ++y) {
        b.insert(b.end(), {0, uint8_t(0xC0 | (w >> 8)), uint8_t(w), index});
        b.insert(b.end(), {0, 0});
    }
    return b;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace pgtest
