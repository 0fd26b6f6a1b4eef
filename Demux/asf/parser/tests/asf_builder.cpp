#include "asf_builder.h"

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
Writer& Writer::u64(uint64_t v) {
    return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
}
Writer& Writer::raw(const Bytes& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
}

Bytes MakeObject(const char* guid, const Bytes& body) {
    Writer w;
    w.guid(guid).u64(24 + body.size()).raw(body);
    return w.b;
}

Bytes FileProperties(uint32_t packets, uint32_t packetSize, uint64_t playMs, uint32_t prerollMs,
                     uint32_t flags) {
    Writer w;
    w.raw(Bytes(16, 0x11))
        .u64(0)
        .u64(0)
        .u64(packets)
        .u64((playMs + prerollMs) * 10000)
        .u64(playMs * 10000)
        .u64(prerollMs)
        .u32(flags)
        .u32(packetSize)
        .u32(packetSize)
        .u32(1000000);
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
    w.guid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B")
        .guid(kNoEc)
        .u64(0)
        .u32(ts.b.size())
        .u32(0)
        .u16(number)
        .u32(0)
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
    w.guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B")
        .guid(kSpread)
        .u64(0)
        .u32(ts.b.size())
        .u32(ec.b.size())
        .u16(number)
        .u32(0)
        .raw(ts.b)
        .raw(ec.b);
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
    w.u64(0)
        .u64(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(4096)
        .u32(0)
        .u16(number)
        .u16(languageIndex)
        .u64(400000)
        .u16(0)
        .u16(0);
    return MakeObject("14E6A5CB-C672-4332-8399-A96952065B5A", w.b);
}

Bytes HeaderAndData(const std::vector<Bytes>& objects, uint32_t packets) {
    Writer body;
    for (const auto& o : objects) body.raw(o);
    Writer w;
    w.guid("75B22630-668E-11CF-A6D9-00AA0062CE6C")
        .u64(30 + body.b.size())
        .u32(objects.size())
        .u8(1)
        .u8(2);
    w.raw(body.b);
    w.guid("75B22636-668E-11CF-A6D9-00AA0062CE6C")
        .u64(0)
        .raw(Bytes(16, 0x11))
        .u64(packets)
        .u16(0x0101);
    return w.b;
}

Bytes File(const std::vector<Bytes>& objects, const std::vector<Bytes>& packets) {
    Bytes f = HeaderAndData(objects, static_cast<uint32_t>(packets.size()));
    for (const auto& p : packets) f.insert(f.end(), p.begin(), p.end());
    return f;
}

Bytes Packet(uint32_t packetSize, const std::vector<PayloadSpec>& payloads, uint32_t sendTime,
             uint32_t packetLength) {
    const bool multiple = payloads.size() > 1;
    Writer w;
    w.u8(0x82).u8(0).u8(0);
    w.u8((multiple ? 1 : 0) | 2 << 3 |
         (packetLength ? 2 << 5 : 0));  // padding (and length) as words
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
            w.u32(p.offset)
                .u8(static_cast<uint32_t>(8 + p.extensions.size()))
                .u32(size)
                .u32(p.presTime)
                .raw(p.extensions);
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

namespace {

Bytes Utf16(const char* text) {
    Bytes b;
    for (const char* p = text; *p; ++p) b.push_back(static_cast<uint8_t>(*p)), b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    return b;
}

Bytes Markers() {
    Writer w;
    w.raw(Bytes(16, 0)).u32(2).u16(0).u16(0);
    for (int i = 0; i < 2; ++i) {
        Bytes d = Utf16("mark");
        w.u64(100 * i)
            .u64(10000000ull * i)
            .u16(static_cast<uint32_t>(18 + d.size()))
            .u32(i * 1000)
            .u32(0)
            .u32(static_cast<uint32_t>(d.size() / 2))
            .raw(d);
    }
    return MakeObject("F487CD01-A951-11CF-8EE6-00C00C205365", w.b);
}

Bytes CodecList() {
    Writer w;
    w.raw(Bytes(16, 0)).u32(2);
    for (uint16_t type : {1, 2}) {
        Bytes n = Utf16("codec"), d = Utf16("desc");
        w.u16(type)
            .u16(static_cast<uint32_t>(n.size() / 2))
            .raw(n)
            .u16(static_cast<uint32_t>(d.size() / 2))
            .raw(d)
            .u16(2)
            .u8(0x61)
            .u8(0x01);
    }
    return MakeObject("86D15240-311D-11D0-A3A4-00A0C90348F6", w.b);
}

Bytes Descriptors() {
    Writer w;
    w.u16(2);
    Bytes n = Utf16("WM/Title"), v = Utf16("x");
    w.u16(static_cast<uint32_t>(n.size()))
        .raw(n)
        .u16(0)
        .u16(static_cast<uint32_t>(v.size()))
        .raw(v);
    w.u16(static_cast<uint32_t>(n.size())).raw(n).u16(3).u16(4).u32(7);
    return MakeObject("D2D0A440-E307-11D2-97F0-00A0C95EA850", w.b);
}

Bytes Metadata() {
    Writer w;
    w.u16(2);
    for (const char* name : {"AspectRatioX", "AspectRatioY"}) {
        Bytes n = Utf16(name);
        w.u16(0).u16(1).u16(static_cast<uint32_t>(n.size())).u16(3).u32(4).raw(n).u32(3);
    }
    return MakeObject("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA", w.b);
}

// Extended Stream Properties listing a sample ID (8 bytes) and a pixel aspect
// ratio (2 bytes), with a name and an embedded Stream Properties Object.
Bytes RichExtStreamProps(uint8_t number, const Bytes& embedded) {
    Writer w;
    w.u64(0)
        .u64(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(65536)
        .u32(0)
        .u16(number)
        .u16(0)
        .u64(400000)
        .u16(1)
        .u16(2);
    Bytes n = Utf16("main");
    w.u16(0).u16(static_cast<uint32_t>(n.size())).raw(n);
    w.guid("6698B84E-0AFA-4330-AEB2-1C0A98D7A44D").u16(8).u32(0);
    w.guid("1B1EE554-F9EA-4BC8-821A-376B74E4C4B8").u16(2).u32(0);
    w.raw(embedded);
    return MakeObject("14E6A5CB-C672-4332-8399-A96952065B5A", w.b);
}

Bytes Encryption() {
    Writer w;
    w.u32(2)
        .u8(1)
        .u8(2)
        .u32(4)
        .raw({'D', 'R', 'M', 0})
        .u32(4)
        .raw({'k', 'e', 'y', 0})
        .u32(4)
        .raw({'u', 'r', 'l', 0});
    return MakeObject("2211B3FB-BD23-11D2-B4B7-00A0C955FC6E", w.b);
}

}  // namespace

std::vector<Bytes> RichHeaderObjects(uint32_t packets, uint32_t packetSize) {
    Writer bitrates;
    bitrates.u16(2).u16(1).u32(400000).u16(2).u32(64000);
    Bytes ext = RichExtStreamProps(1, {});
    Bytes ext2 = RichExtStreamProps(2, {});
    Bytes ext3 = RichExtStreamProps(3, VideoStream(3, "WMV3"));
    Bytes inner = Metadata();
    for (const Bytes* b : {&ext, &ext2, &ext3}) inner.insert(inner.end(), b->begin(), b->end());
    return {FileProperties(packets, packetSize, 10000, 3000),
            VideoStream(1),
            AudioStream(2),
            ContentDescription(),
            Descriptors(),
            Markers(),
            CodecList(),
            MakeObject("7BF875CE-468D-11D1-8D82-006097C9A2B2", bitrates.b),
            HeaderExtension(inner),
            Encryption()};
}

std::vector<Bytes> RichPackets(uint32_t packetSize, int count) {
    std::vector<Bytes> packets;
    for (int i = 0; i < count; ++i) {
        PayloadSpec v;
        v.stream = 1;
        v.key = i % 3 == 0;
        v.object = static_cast<uint8_t>(i);
        v.presTime = 3000 + 40 * i;
        v.data = Bytes(30, static_cast<uint8_t>(i));
        v.extensions = {1, 2, 3, 4, 5, 6, 7, 8, 16, 9};  // sample ID, then a 16:9 pixel aspect
        PayloadSpec a = v;
        a.stream = 2;
        a.key = false;
        a.data = Bytes(20, static_cast<uint8_t>(i + 1));
        PayloadSpec c;
        c.stream = 2;
        c.compressed = true;
        c.presTime = 3000 + 40 * i + 20;
        c.delta = 5;
        c.data = {3, 1, 2, 3, 0, 2, 4, 5};
        packets.push_back(Packet(packetSize, {v, a, c}, static_cast<uint32_t>(40 * i)));
    }
    return packets;
}

Bytes ContentEncryption(const char* type) {
    Writer w;
    w.u32(2).u8(1).u8(2);
    w.u32(static_cast<uint32_t>(std::strlen(type) + 1))
        .raw(Bytes(type, type + std::strlen(type) + 1));
    w.u32(4).raw({'k', 'e', 'y', 0});
    w.u32(9).raw({'h', 't', 't', 'p', ':', '/', '/', 'x', 0});
    return MakeObject("2211B3FB-BD23-11D2-B4B7-00A0C955FC6E", w.b);
}

Bytes ProtectionSystem(uint32_t version, uint32_t dataSize, uint32_t stored) {
    Writer w;
    w.guid("F4637010-03C3-42CD-B932-B48ADF3A6A54")
        .u32(version)
        .u32(dataSize)
        .raw(Bytes(stored, 0x5A));
    return MakeObject("9A04F079-9840-4286-AB92-E65BE0885F95", w.b);
}

}  // namespace asftest
