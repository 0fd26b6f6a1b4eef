#include "AsfBuilder.h"

#include <cstring>

namespace asftest {

Bytes GuidBytes(const char* t) {
    uint8_t v[16];
    int n = 0;
    for (const char* p = t; *p && n < 16;) {
        if (*p == '-') {
            ++p;
            continue;
        }
        auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        v[n++] = static_cast<uint8_t>(nib(p[0]) << 4 | nib(p[1]));
        p += 2;
    }
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    Bytes g(16);
    for (int i = 0; i < 16; ++i) g[i] = v[order[i]];
    return g;
}

Writer& Writer::u8(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
}
Writer& Writer::u16(uint32_t v) { return u8(v).u8(v >> 8); }
Writer& Writer::u32(uint32_t v) { return u16(v).u16(v >> 16); }
Writer& Writer::u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
Writer& Writer::raw(const Bytes& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
}

Bytes MakeObject(const char* guid, const Bytes& body) {
    Writer w;
    w.guid(guid).u64(24 + body.size()).raw(body);
    return w.b;
}

Bytes FileProperties(uint32_t packets, uint32_t packetSize, uint64_t playMs, uint32_t prerollMs, uint32_t flags) {
    Writer w;
    w.raw(Bytes(16, 0x11)).u64(0).u64(0).u64(packets).u64((playMs + prerollMs) * 10000).u64(playMs * 10000)
        .u64(prerollMs).u32(flags).u32(packetSize).u32(packetSize).u32(1000000);
    return MakeObject("8CABDCA1-A947-11CF-8EE4-00C00C205365", w.b);
}

namespace {
const char* kNoEc = "20FB5700-5B55-11CF-A8FD-00805F5C442B";
const char* kSpread = "BFC3CD50-618F-11CF-8BB2-00AA00B4E220";
}  // namespace

Bytes VideoStream(uint8_t number, const char* fourcc, uint32_t width, uint32_t height) {
    Writer ts;
    ts.u32(width).u32(height).u8(2).u16(40 + 4);
    ts.u32(40 + 4).u32(width).u32(height).u16(1).u16(24);
    uint32_t cc;
    std::memcpy(&cc, fourcc, 4);
    ts.u32(cc).u32(0).u32(0).u32(0).u32(0).u32(0);
    ts.u8(0xAA).u8(0xBB).u8(0xCC).u8(0xDD);  // codec data
    Writer w;
    w.guid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B").guid(kNoEc).u64(0).u32(ts.b.size()).u32(0).u16(number).u32(0)
        .raw(ts.b);
    return MakeObject("B7DC0791-A9B7-11CF-8EE6-00C00C205365", w.b);
}

Bytes AudioStream(uint8_t number, uint16_t tag, uint8_t spreadSpan) {
    Writer ts;
    ts.u16(tag).u16(2).u32(44100).u32(16000).u16(743).u16(16).u16(10);
    ts.u32(0).u16(1).u32(0);  // WMAv2-style codec data: encode options at 4
    Writer ec;
    ec.u8(spreadSpan).u16(743).u16(743).u16(1).u8(0);
    Writer w;
    w.guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B").guid(kSpread).u64(0).u32(ts.b.size()).u32(ec.b.size())
        .u16(number).u32(0).raw(ts.b).raw(ec.b);
    return MakeObject("B7DC0791-A9B7-11CF-8EE6-00C00C205365", w.b);
}

Bytes ContentDescription() {
    Writer w;
    w.u16(4).u16(0).u16(0).u16(0).u16(0).u16('A').u16(0);
    return MakeObject("75B22633-668E-11CF-A6D9-00AA0062CE6C", w.b);
}

Bytes HeaderExtension(const Bytes& inner) {
    Writer w;
    w.raw(Bytes(16, 0)).u16(6).u32(inner.size()).raw(inner);
    return MakeObject("5FBF03B5-A92E-11CF-8EE3-00C00C205365", w.b);
}

Bytes ExtStreamProps(uint8_t number, uint16_t languageIndex) {
    Writer w;
    w.u64(0).u64(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(4096).u32(0).u16(number).u16(languageIndex)
        .u64(400000).u16(0).u16(0);
    return MakeObject("14E6A5CB-C672-4332-8399-A96952065B5A", w.b);
}

Bytes HeaderAndData(const std::vector<Bytes>& objects, uint32_t packets) {
    Writer body;
    for (const auto& o : objects) body.raw(o);
    Writer w;
    w.guid("75B22630-668E-11CF-A6D9-00AA0062CE6C").u64(30 + body.b.size()).u32(objects.size()).u8(1).u8(2);
    w.raw(body.b);
    w.guid("75B22636-668E-11CF-A6D9-00AA0062CE6C").u64(0).raw(Bytes(16, 0x11)).u64(packets).u16(0x0101);
    return w.b;
}

Bytes Packet(uint32_t packetSize, const std::vector<PayloadSpec>& payloads, uint32_t sendTime,
             uint32_t packetLength) {
    const bool multiple = payloads.size() > 1;
    Writer w;
    w.u8(0x82).u8(0).u8(0);
    w.u8((multiple ? 1 : 0) | 2 << 3 | (packetLength ? 2 << 5 : 0));  // padding (and length) as words
    w.u8(0x5D);
    if (packetLength) w.u16(packetLength);
    size_t paddingAt = w.b.size();
    w.u16(0).u32(sendTime).u16(0);
    if (multiple) w.u8(0x80 | static_cast<uint8_t>(payloads.size()));
    for (const auto& p : payloads) {
        w.u8((p.key ? 0x80 : 0) | p.stream).u8(p.object);
        if (p.compressed) {
            w.u32(p.presTime).u8(1).u8(p.delta);
        } else {
            uint32_t size = p.objectSize ? p.objectSize : static_cast<uint32_t>(p.data.size());
            w.u32(p.offset).u8(8).u32(size).u32(p.presTime);
        }
        if (multiple) w.u16(p.data.size());
        w.raw(p.data);
    }
    size_t padding = packetSize > w.b.size() ? packetSize - w.b.size() : 0;
    w.b[paddingAt] = static_cast<uint8_t>(padding);
    w.b[paddingAt + 1] = static_cast<uint8_t>(padding >> 8);
    w.b.resize(packetSize, 0);
    return w.b;
}

}  // namespace asftest
