/*
 * Builds playlist and clip information images in memory, big-endian, for tests that need exact
 * control over the bytes. The small builders return finished sections, most of them already
 * carrying their length prefix, and MplsBytes and ClpiBytes join those sections behind a 40-byte
 * header. Section offsets are computed from the sizes of the pieces, so each piece must be
 * complete before it is passed on. Counts and offsets can be overridden without changing the data,
 * which gives images that contradict themselves.
 */
#include "byte_builder.h"

namespace bdtest {

Bytes Len16(const Bytes& body) {
    return ByteBuilder().u16(static_cast<uint32_t>(body.size())).raw(body).bytes();
}
Bytes Len32(const Bytes& body) {
    return ByteBuilder().u32(static_cast<uint32_t>(body.size())).raw(body).bytes();
}

// The leading 9 counts the bytes after it: one type byte, two of PID and six zeros.
Bytes StreamEntryBytes(uint16_t pid) { return ByteBuilder().u8(9).u8(1).u16(pid).zeros(6).bytes(); }

Bytes AttributeBytes(uint8_t coding, const std::string& lang, int extra) {
    ByteBuilder b;
    // The length covers the coding byte, four bytes of attributes and the extra padding. It holds
    // when lang has three letters, or is empty for video; a plain audio entry is therefore 6 bytes
    // long in total.
    b.u8(5 + extra).u8(coding);
    if (coding == 0x90 || coding == 0x91)
        b.str(lang).u8(0);
    else if (lang.empty())
        b.u8(0x63).zeros(3);  // video: format and rate
    else
        b.u8(0x31).str(lang);
    return b.zeros(static_cast<size_t>(extra)).bytes();
}

// Fourteen fixed bytes come before the streams: two zeros, seven counts and five zeros. The counts
// are not compared with the streams, so the caller must keep the two in step.
Bytes StnBytes(const StnCounts& c, const Bytes& streams) {
    ByteBuilder b;
    b.zeros(2)
        .u8(c.video)
        .u8(c.audio)
        .u8(c.pg)
        .u8(c.ig)
        .u8(c.secondaryAudio)
        .u8(c.secondaryVideo)
        .u8(c.pipPg);
    return Len16(b.zeros(5).raw(streams).bytes());
}

Bytes PlayItemBytes(const std::string& clip, const Bytes& angleBlock, const Bytes& stn, int pad,
                    uint32_t in, uint32_t out) {
    ByteBuilder b;
    b.str(clip)
        .str("M2TS")
        .u8(0)
        .u8(angleBlock.empty() ? 0x01 : 0x11)
        .u8(0)
        .u32(in)
        .u32(out)
        .zeros(8);
    // The padding goes inside the length prefix, so a reader must skip by the item's length and
    // not by the fields it knows.
    b.u8(0).u8(0).u16(0).raw(angleBlock).raw(stn).zeros(static_cast<size_t>(pad));
    return Len16(b.bytes());
}

Bytes MplsBytes(const std::vector<Bytes>& items, const Bytes& marks, const Bytes& ext,
                bool noPlayList) {
    ByteBuilder pl;
    pl.zeros(2).u16(static_cast<uint32_t>(items.size())).u16(0);
    for (const auto& i : items) pl.raw(i);
    Bytes playList = Len32(pl.bytes());
    Bytes app = ByteBuilder().u32(14).u8(0).u8(1).u16(0).zeros(8).u8(0x40).u8(0).bytes();
    // The header is 4 + 4 + 3 * 4 + 20 = 40 bytes and the application block 18, so the playlist
    // starts at 58. With no items it takes 10 bytes and the marks start at 68.
    uint32_t plAt = 40 + static_cast<uint32_t>(app.size());
    uint32_t markAt = plAt + static_cast<uint32_t>(playList.size());
    uint32_t extAt = ext.empty() ? 0 : markAt + static_cast<uint32_t>(marks.size());
    ByteBuilder f;
    // Absent sections get offset 0. With noPlayList the playlist bytes are still written and just
    // the offset is cleared, so the later offsets stay right.
    f.str("MPLS")
        .str("0300")
        .u32(noPlayList ? 0 : plAt)
        .u32(marks.empty() ? 0 : markAt)
        .u32(extAt)
        .zeros(20);
    return f.raw(app).raw(playList).raw(marks).raw(ext).bytes();
}

Bytes ExtensionBytes(const std::vector<std::tuple<uint16_t, uint16_t, Bytes>>& blocks,
                     uint32_t dataStart) {
    // Twelve bytes of length, data start and count are followed by twelve per block: one block
    // gives a head of 24, two give 36.
    uint32_t head = 12 + 12 * static_cast<uint32_t>(blocks.size());
    uint32_t start = dataStart ? dataStart : (head + 3) / 4 * 4;
    ByteBuilder entries, data;
    for (const auto& [id1, id2, body] : blocks) {
        // Offsets count from the length field of the extension data. The size is that of the
        // unpadded body: with two blocks and a first body of 5 bytes, the second starts at 36 + 8
        // = 44.
        entries.u16(id1)
            .u16(id2)
            .u32(start + static_cast<uint32_t>(data.size()))
            .u32(static_cast<uint32_t>(body.size()));
        data.raw(body);
        while (data.size() % 4) data.u8(0);
    }
    // b lacks the four length bytes that Len32 adds at the end, hence the + 4 when the gap up to
    // start is filled.
    ByteBuilder b;
    b.u32(start).zeros(3).u8(static_cast<uint32_t>(blocks.size())).raw(entries.bytes());
    while (b.size() + 4 < start) b.u8(0);
    return Len32(b.raw(data.bytes()).bytes());
}

Bytes ClipInfoBytes(uint8_t applicationType, uint32_t packets, bool atcDelta, int fonts) {
    ByteBuilder b;
    b.zeros(2)
        .u8(1)
        .u8(applicationType)
        .zeros(3)
        .u8(atcDelta ? 1 : 0)
        .u32(1000)
        .u32(packets)
        .zeros(128);
    b.u16(30).zeros(30);
    if (atcDelta) b.u8(0).u8(1).u32(4500).str("00009").str("M2TS").u8(0);
    if (applicationType == 6) {
        b.u8(0).u8(static_cast<uint32_t>(fonts));
        // The font names keep their five characters for up to nine fonts.
        for (int i = 0; i < fonts; ++i) b.str("0000" + std::to_string(i + 1)).u8(0);
    }
    return Len32(b.bytes());
}

Bytes SequenceBytes(uint32_t start45, uint32_t end45) {
    // One ATC sequence holding one STC sequence, both starting at packet 0; the two times are in
    // 45 kHz ticks.
    return Len32(ByteBuilder()
                     .u8(0)
                     .u8(1)
                     .u32(0)
                     .u8(1)
                     .u8(0)
                     .u16(0x1001)
                     .u32(0)
                     .u32(start45)
                     .u32(end45)
                     .bytes());
}

Bytes ProgramBytes(const std::vector<std::pair<uint16_t, Bytes>>& streams) {
    ByteBuilder b;
    b.u8(0).u8(1).u32(0).u16(0x100).u8(static_cast<uint32_t>(streams.size())).u8(0);
    for (const auto& [pid, info] : streams) b.u16(pid).raw(info);
    return Len32(b.bytes());
}

Bytes CpiBytes(uint16_t pid, const std::vector<EpCoarseBytes>& coarse,
               const std::vector<EpFineBytes>& fine, uint32_t fineGap, int coarseCountOverride,
               int fineCountOverride) {
    // A negative override means the real size, so 0 can be forced too. Overrides change the stored
    // counts alone; the offsets below follow the real lists.
    uint32_t nc = coarseCountOverride >= 0 ? static_cast<uint32_t>(coarseCountOverride)
                                           : static_cast<uint32_t>(coarse.size());
    uint32_t nf = fineCountOverride >= 0 ? static_cast<uint32_t>(fineCountOverride)
                                         : static_cast<uint32_t>(fine.size());
    ByteBuilder m;
    // The stream entry packs a 4-bit type (1 here), a 16-bit coarse count and an 18-bit fine count
    // across byte borders. The 14 is the distance from the map's start to its table, just past
    // this entry.
    m.u8(0)
        .u8(1)
        .u16(pid)
        .u8(0)
        .u8(1 << 2 | ((nc >> 14) & 3))
        .u8(nc >> 6)
        .u8(((nc & 0x3F) << 2) | ((nf >> 16) & 3));
    m.u16(nf & 0xFFFF).u32(14);
    // Counted from this field itself: 4 bytes for it, 8 per coarse entry, then the gap.
    m.u32(4 + 8 * static_cast<uint32_t>(coarse.size()) + fineGap);
    for (const auto& c : coarse)
        m.u16(c.ref >> 2).u8(((c.ref & 3) << 6) | ((c.pts >> 8) & 0x3F)).u8(c.pts).u32(c.spn);
    m.zeros(fineGap);
    // Four bytes hold 1 + 3 + 11 + 17 bits. Angle 1, iend 1, pts 0x123 and spn 0x1FFF0 give 92 47
    // FF F0.
    for (const auto& f : fine)
        m.u8((f.angle << 7) | (f.iend << 4) | ((f.pts >> 7) & 0xF))
            .u8(((f.pts & 0x7F) << 1) | ((f.spn >> 16) & 1))
            .u16(f.spn);
    return Len32(ByteBuilder().u8(0).u8(1).raw(m.bytes()).bytes());
}

Bytes ClpiBytes(const Bytes& clipInfo, const Bytes& sequence, const Bytes& program,
                const Bytes& cpi, const Bytes& ext) {
    uint32_t seqAt = 40 + static_cast<uint32_t>(clipInfo.size());
    uint32_t progAt = seqAt + static_cast<uint32_t>(sequence.size());
    uint32_t cpiAt = progAt + static_cast<uint32_t>(program.size());
    uint32_t markAt = cpiAt + static_cast<uint32_t>(cpi.size());
    // An empty mark section, a single zero length word, sits between the CPI and the extension
    // data, hence the 4.
    uint32_t extAt = ext.empty() ? 0 : markAt + 4;
    ByteBuilder f;
    f.str("HDMV").str("0300").u32(seqAt).u32(progAt).u32(cpiAt).u32(markAt).u32(extAt).zeros(12);
    return f.raw(clipInfo).raw(sequence).raw(program).raw(cpi).u32(0).raw(ext).bytes();
}

}  // namespace bdtest
