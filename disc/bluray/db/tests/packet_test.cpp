// Source-packet helpers and picture-type probes: ffmpeg's own copies of the
// elementary streams and ffprobe's times and picture types on the written
// clips, and hand-built packets and buffers for each rule.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "bd_test_support.h"
#include "bddata/es_probe.h"
#include "bddata/ts_packet.h"

using namespace bdtest;

namespace {

using Bytes = std::vector<uint8_t>;

// The index in the result is the source packet number used by the tests below. A trailing piece
// shorter than 192 bytes is dropped.
std::vector<Bytes> Packets(const std::string& path) {
    Bytes all = ReadFile(path);
    std::vector<Bytes> out;
    for (size_t at = 0; at + 192 <= all.size(); at += 192)
        out.emplace_back(all.begin() + at, all.begin() + at + 192);
    return out;
}

// Payloads of one PID in order, with each PES-start packet's number and PTS.
struct PidData {
    // What TS_CopyPayload returned, end to end. What that includes depends on the coding type:
    // whole packets for PG, PES headers with the samples for LPCM.
    Bytes joined;
    std::map<uint32_t, uint64_t> pesPts;  // source packet number -> PTS
    // Filled for packets that carry a PTS, so a PES start without one does not appear here.
    std::vector<std::pair<uint32_t, Bytes>> startPayloads;
};

// Walks the packets once in file order, so the joined bytes come out in stream order and the last
// entry of startPayloads is the latest.
PidData Collect(const std::vector<Bytes>& packets, uint16_t pid, uint8_t coding) {
    PidData d;
    for (uint32_t spn = 0; spn < packets.size(); ++spn) {
        const uint8_t* p = packets[spn].data();
        if (TS_GetPid(p) != pid) continue;
        uint8_t buf[192];
        uint32_t n = 0;
        // A packet that carries just an adaptation field makes the copy fail and adds nothing to
        // the joined bytes.
        if (TS_CopyPayload(p, coding, buf, &n) == 0) d.joined.insert(d.joined.end(), buf, buf + n);
        uint64_t pts = TS_GetPts(p);
        if (pts != kTsNoPts) {
            d.pesPts[spn] = pts;
            d.startPayloads.emplace_back(spn, Bytes(buf, buf + n));
        }
    }
    return d;
}

// Hands out a reference into the parsed description and not a copy, so that object has to stay
// alive while the result is used.
const json& Source(const std::string& name) { return Description()["sources"][name]; }

TEST(Packets, PayloadsMatchFfmpegCopiesAndPtsMatchFfprobe) {
    // The coding type decides how much of each packet is copied, so it has to fit the PID. The
    // rows without a reference file are still checked for times and for their special layout.
    struct Case {
        const char* source;
        uint16_t pid;
        uint8_t coding;
        const char* reference;  // ffmpeg -c copy output; null: no byte comparison
    } cases[] = {
        {"c1", 0x1011, kCodingAvc, "c1.h264"},  {"c1", 0x1100, kCodingAc3, "c1.ac3"},
        {"c1", 0x1101, kCodingEac3, "c1.eac3"}, {"c2", 0x1011, kCodingMpeg2Video, "c2.m2v"},
        {"c2", 0x1100, kCodingAc3, "c2.ac3"},   {"c1", 0x1102, kCodingLpcm, nullptr},
        {"c1", 0x1200, kCodingPg, nullptr},     {"c1", 0x1201, kCodingPg, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.pid));
        auto packets = Packets(MediaDir() + "/work/" + c.source + ".m2ts");
        // Stops here if nothing was read, since the checks below would say nothing about the
        // helpers.
        ASSERT_FALSE(packets.empty());
        PidData d = Collect(packets, c.pid, c.coding);
        if (c.reference) {
            Bytes ref = ReadFile(MediaDir() + "/work/" + c.reference);
            ASSERT_FALSE(ref.empty());
            // Joining the copied payloads must rebuild the elementary stream byte for byte, which
            // fails if a PES header is left in or an adaptation field is taken for data. On
            // failure the two lengths show whether bytes were lost or added.
            EXPECT_TRUE(d.joined == ref)
                << d.joined.size() << " bytes joined, " << ref.size() << " copied";
        }
        // ffprobe's first packet at each PES start carries the PES time.
        std::map<uint32_t, uint64_t> probed;
        // Several probed packets can name the same source packet; emplace keeps the first and
        // ignores the later ones.
        for (const auto& s : Source(c.source)["streams"])
            if (s["pid"] == c.pid)
                for (const auto& p : s["pes"])
                    probed.emplace(p["spn"].get<uint32_t>(), p["pts"].get<uint64_t>());
        // Comparing whole maps checks packet numbers and times together, so a missed start, an
        // extra one or a wrong time each fail.
        EXPECT_EQ(d.pesPts, probed);
        if (c.coding == kCodingLpcm) {
            // LPCM keeps its PES header in front of the samples.
            ASSERT_FALSE(d.startPayloads.empty());
            // The bytes 0, 0, 1 are the PES start-code prefix and 0xBD is the stream id of private
            // stream 1.
            const Bytes& first = d.startPayloads[0].second;
            ASSERT_GE(first.size(), 4u);
            EXPECT_EQ(Bytes(first.begin(), first.begin() + 4), (Bytes{0, 0, 1, 0xBD}));
        }
        if (c.coding == kCodingPg) {
            for (const auto& [spn, payload] : d.startPayloads)
                EXPECT_TRUE(payload == packets[spn]) << spn;
            // Whole packets are joined, so the total must stay a multiple of the packet size.
            EXPECT_EQ(d.joined.size() % 192, 0u);
        }
    }
}

// Each video PES start is probed using the payload of that one packet. The picture header must
// therefore lie within the first packet; where it does not, the packet is passed over.
TEST(Packets, PictureTypesAgreeWithFfprobe) {
    for (const char* source : {"c1", "c2"}) {
        SCOPED_TRACE(source);
        uint8_t coding = std::string(source) == "c1" ? kCodingAvc : kCodingMpeg2Video;
        auto packets = Packets(MediaDir() + "/work/" + source + ".m2ts");
        // Keyed by source packet number, so a probe result can be matched to the frame that starts
        // in that packet.
        std::map<uint32_t, std::string> types;
        for (const auto& f : Source(source)["picture_types"]) types[f["spn"]] = f["type"];
        int found = 0;
        for (uint32_t spn = 0; spn < packets.size(); ++spn) {
            const uint8_t* p = packets[spn].data();
            // The zero asks for the primary video PID, and a zero result means the packet starts a
            // video PES.
            if (TS_IsVideoPesStart(p, 0) != 0) continue;
            uint8_t buf[192] = {};
            uint32_t n = 0, code = 99;
            ASSERT_EQ(TS_CopyPayload(p, coding, buf, &n), 0u);
            // A cut header and a payload without a picture are no error here. The count at the end
            // makes sure this skip does not hide a probe that finds nothing.
            if (ES_GetPictureType(buf, n, coding, &code) != 0 || code == kPictureNone) continue;
            ASSERT_TRUE(types.count(spn)) << spn;
            const std::string& want = types[spn];
            // Both intra codes stand for I, because ffprobe's type does not say whether a
            // parameter set came with the picture. A code outside this list becomes a question
            // mark and fails the comparison.
            std::string got = code == kPictureRandomAccess || code == kPictureAvcIntraSlice ? "I"
                              : code == kPictureP                                           ? "P"
                              : code == kPictureB                                           ? "B"
                                                                                            : "?";
            EXPECT_EQ(got, want) << "packet " << spn << " code " << code;
            ++found;
        }
        // Guards against a run in which nearly all packets were skipped and the comparisons hardly
        // took place.
        EXPECT_GT(found, 10);
    }
}

// A source packet: header bytes, optional adaptation field, payload, 0xFF filling.
Bytes Packet(uint16_t pid, bool pusi, int afc, int afLength, const Bytes& payload,
             bool priority = false) {
    // The 0xFF filling covers whatever the payload does not reach, and it also becomes the content
    // of an adaptation field. The four leading zero bytes stand before the 188-byte transport
    // packet, whose sync byte is therefore at index 4.
    Bytes p(192, 0xFF);
    p[0] = p[1] = p[2] = p[3] = 0;
    p[4] = 0x47;
    // The start indicator is 0x40 and the priority bit 0x20; the low five bits are the top of the
    // 13-bit PID. PID 0x1011 with a start gives 0x50 here and 0x11 in the next byte.
    p[5] = static_cast<uint8_t>((pusi ? 0x40 : 0) | (priority ? 0x20 : 0) | (pid >> 8));
    p[6] = static_cast<uint8_t>(pid);
    // In the upper two bits, 1 means payload only, 2 adaptation field only and 3 both; the
    // continuity counter stays 0.
    p[7] = static_cast<uint8_t>(afc << 4);
    size_t at = 8;
    // The length byte does not count itself, so the payload begins at 9 + afLength. A length of 7
    // puts it at 16, and 183 gives 192, which leaves no room.
    if (afc == 2 || afc == 3) {
        p[8] = static_cast<uint8_t>(afLength);
        at = 9 + static_cast<size_t>(afLength);
    }
    // A payload too long for the packet is cut at its end. The cut-header cases rely on this: a
    // field length of 170 puts the payload at 179 and leaves 13 bytes of it.
    for (size_t i = 0; i < payload.size() && at + i < 192; ++i) p[at + i] = payload[i];
    return p;
}

// The all-ones default means no PTS and clears the PTS flag. With a PTS, headerDataLength must be
// at least 5, since the five time bytes are written regardless and would otherwise reach past the
// declared header.
Bytes Pes(uint8_t streamId, int headerDataLength, uint64_t pts = ~0ull) {
    Bytes b = {0,
               0,
               1,
               streamId,
               0,
               0,
               0x80,
               static_cast<uint8_t>(pts == ~0ull ? 0 : 0x80),
               static_cast<uint8_t>(headerDataLength)};
    // The 33-bit time is split into 3, 15 and 15 bits, each group followed by a marker bit of 1.
    // For 900 the five bytes are 0x21, 0x00, 0x01, 0x07, 0x09.
    if (pts != ~0ull) {
        b.push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
        b.push_back(static_cast<uint8_t>(pts >> 22));
        b.push_back(static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1));
        b.push_back(static_cast<uint8_t>(pts >> 7));
        b.push_back(static_cast<uint8_t>(((pts << 1) & 0xFE) | 1));
    }
    while (b.size() < 9u + headerDataLength) b.push_back(0xFF);
    // Follows the 9 fixed bytes and the header data at index 9 + headerDataLength, so finding it
    // proves the header was measured correctly.
    b.push_back(0x47);  // first payload byte
    return b;
}

TEST(Packets, HandBuiltPacketCases) {
    // A 33-bit value, so a time squeezed into 32 bits would not come back equal.
    const uint64_t kPts = 0x123456789ull;  // bit 32 set
    // The lengths follow from 184 bytes after the packet headers. AVC with 10 bytes of header data
    // loses 9 + 10, leaving 165; without a PTS it loses 9, leaving 175; the padding stream loses
    // 6, leaving 178. With a field length of 7 the payload starts at 16, so 176 - 14 = 162 remain.
    // LPCM keeps its 184 and PG its 192.
    struct Case {
        const char* name;
        Bytes packet;
        uint8_t coding;
        uint32_t copyResult;
        uint32_t length;
        uint64_t pts;
        int firstByte;  // -1: none
    } cases[] = {
        {"adaptation field only", Packet(0x1011, false, 2, 183, {}), kCodingAvc, kTsFail, 0,
         kTsNoPts, -1},
        {"adaptation field only, LPCM", Packet(0x1100, false, 2, 183, {}), kCodingLpcm, kTsFail, 0,
         kTsNoPts, -1},
        {"adaptation field only, PG", Packet(0x1200, false, 2, 183, {}), kCodingPg, kTsFail, 0,
         kTsNoPts, -1},
        {"field of 183 leaves no payload", Packet(0x1011, false, 3, 183, {}), kCodingAvc, kTsFail,
         0, kTsNoPts, -1},
        {"AVC PES start, header data 10", Packet(0x1011, true, 1, 0, Pes(0xE0, 10, kPts)),
         kCodingAvc, 0, 165, kPts, 0x47},
        {"LPCM keeps the PES header", Packet(0x1100, true, 1, 0, Pes(0xBD, 10, kPts)), kCodingLpcm,
         0, 184, kPts, 0x47},
        {"PG keeps the whole packet", Packet(0x1200, true, 1, 0, Pes(0xBD, 5, 900)), kCodingPg, 0,
         192, 900, 0x47},
        {"padding stream: 6-byte header",
         Packet(0x1011, true, 1, 0, {0, 0, 1, 0xBE, 0, 10, 0x80, 0x80, 5}), kCodingAvc, 0, 178,
         kTsNoPts, -1},
        {"no PTS flag", Packet(0x1011, true, 1, 0, Pes(0xE0, 0)), kCodingAvc, 0, 175, kTsNoPts,
         0x47},
        {"continuation", Packet(0x1011, false, 1, 0, {0, 0, 1, 0xE0}), kCodingAvc, 0, 184, kTsNoPts,
         -1},
        {"stream id below 0xBC", Packet(0x1011, true, 1, 0, {0, 0, 1, 0xB3, 1, 2, 3}), kCodingAvc,
         0, 184, kTsNoPts, -1},
        {"adaptation and payload", Packet(0x1011, true, 3, 7, Pes(0xE0, 5, 42)), kCodingMpeg2Video,
         0, 162, 42, 0x47},
        // Headers cut by the packet end count as absent.
        {"PES header cut", Packet(0x1011, true, 3, 175, {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80}),
         kCodingAvc, 0, 8, kTsNoPts, -1},
        {"PTS cut", Packet(0x1011, true, 3, 170, Pes(0xE0, 5, kPts)), kCodingAvc, 0, 13, kTsNoPts,
         -1},
        {"unknown coding type", Packet(0x1011, true, 1, 0, Pes(0xE0, 0)), 0x00, kTsFail, 0,
         kTsNoPts, 0x47},
        {"coding type 0x93", Packet(0x1011, false, 1, 0, {}), 0x93, kTsFail, 0, kTsNoPts, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[192];
        uint32_t n = 0;
        EXPECT_EQ(TS_CopyPayload(c.packet.data(), c.coding, out, &n), c.copyResult);
        if (c.copyResult == 0) {
            EXPECT_EQ(n, c.length);
            // What is copied is a tail of the packet, so it is compared with the packet's last n
            // bytes.
            EXPECT_EQ(0, std::memcmp(out, c.packet.data() + 192 - n, n));
        }
        // The time is read without regard to the coding type, so the unknown-coding row tests this
        // call as well.
        EXPECT_EQ(TS_GetPts(c.packet.data()), c.pts);
        uint8_t b = 0;
        // This call takes no coding type and skips the PES header itself, which is why LPCM and PG
        // give 0x47 too although their copies keep the header. A continuation packet gives a
        // failure.
        EXPECT_EQ(TS_FirstPayloadByte(c.packet.data(), &b), c.firstByte < 0 ? kTsFail : 0u);
        if (c.firstByte >= 0) {
            EXPECT_EQ(b, c.firstByte);
        }
    }
    // The +4 steps over the leading bytes to the sync byte. A control value of 0 means no payload,
    // so the offset is the end of the 188-byte packet.
    EXPECT_EQ(TS_PayloadOffset(Packet(1, false, 0, 0, {}).data() + 4), 188u);
    EXPECT_EQ(TS_PesHeaderLength(Pes(0xBE, 0).data(), 10), 6u);
    // The second argument is the number of bytes available. The header takes 9 + 10 = 19, which
    // fits in 20; with 18 the result is 0, the mark for a header that is not complete.
    EXPECT_EQ(TS_PesHeaderLength(Pes(0xE0, 10).data(), 20), 19u);
    EXPECT_EQ(TS_PesHeaderLength(Pes(0xE0, 10).data(), 18), 0u);
}

TEST(Packets, PidClassesVideoStartsAndTrueHd) {
    // The rows sit on the edges of the ranges: 0x111F is the last primary audio PID and 0x1120 is
    // already outside, and likewise 0x129F and 0x12A0 for PG. 0x1010, just below primary video,
    // has no class of its own.
    struct Case {
        uint16_t pid;
        TsPidClass cls;
    } classes[] = {{0, kPidPat},
                   {1, kPidOne},
                   {0x1F, kPidSit},
                   {0x100, kPidPmt},
                   {0x1001, kPidPcr},
                   {0x1011, kPidPrimaryVideo},
                   {0x1012, kPidDependentVideo},
                   {0x1013, kPidDependentVideo},
                   {0x1100, kPidPrimaryAudio},
                   {0x111F, kPidPrimaryAudio},
                   {0x1120, kPidOther},
                   {0x1200, kPidPg},
                   {0x129F, kPidPg},
                   {0x12A0, kPidOther},
                   {0x1400, kPidIg},
                   {0x145F, kPidIg},
                   {0x1800, kPidTextSubtitle},
                   {0x1A00, kPidSecondaryAudio},
                   {0x1A1F, kPidSecondaryAudio},
                   {0x1B00, kPidSecondaryVideo},
                   {0x1B1F, kPidSecondaryVideo},
                   {0x1FFF, kPidNull},
                   {0x1010, kPidOther}};
    for (const auto& c : classes) {
        Bytes p = Packet(c.pid, false, 1, 0, {});
        EXPECT_EQ(TS_GetPid(p.data()), c.pid);
        EXPECT_EQ(TS_ClassifyPid(p.data()), c.cls) << c.pid;
    }
    // A video start needs a matching PID, the start indicator and the 0, 0, 1 prefix, and the
    // failing rows break one of these. The dependent flag switches between 0x1011 and the pair
    // 0x1012 and 0x1013, so one call does not accept both views.
    struct Start {
        uint16_t pid;
        bool pusi;
        Bytes payload;
        int dependent;
        uint32_t result;
    } starts[] = {
        {0x1011, true, {0, 0, 1, 0xE0}, 0, 0},
        {0x1012, true, {0, 0, 1, 0xE0}, 0, kTsNotVideoStart},
        {0x1012, true, {0, 0, 1, 0xE0}, 1, 0},
        {0x1013, true, {0, 0, 1, 0xE0}, 1, 0},
        {0x1011, false, {0, 0, 1, 0xE0}, 0, kTsNotVideoStart},
        {0x1011, true, {0, 1, 1, 0xE0}, 0, kTsNotVideoStart},
        {0x1100, true, {0, 0, 1, 0xC0}, 1, kTsNotVideoStart},
    };
    for (const auto& s : starts) {
        Bytes p = Packet(s.pid, s.pusi, 1, 0, s.payload);
        EXPECT_EQ(TS_IsVideoPesStart(p.data(), s.dependent), s.result)
            << s.pid << "/" << s.dependent;
    }
    Bytes hi = Packet(0x1100, false, 1, 0, {}, true), lo = Packet(0x1100, false, 1, 0, {}, false);
    // Zero means the packet is kept. For TrueHD, a last argument of 0 keeps packets with the
    // priority bit and 1 keeps those without, so each packet passes in exactly one of the two
    // settings. Other coding types pass untouched, as the AC-3 call shows with a combination that
    // TrueHD refuses.
    EXPECT_EQ(TS_FilterTrueHd(hi.data(), kCodingTrueHd, 0), 0u);
    EXPECT_EQ(TS_FilterTrueHd(hi.data(), kCodingTrueHd, 1), kTsFail);
    EXPECT_EQ(TS_FilterTrueHd(lo.data(), kCodingTrueHd, 0), kTsFail);
    EXPECT_EQ(TS_FilterTrueHd(lo.data(), kCodingTrueHd, 1), 0u);
    EXPECT_EQ(TS_FilterTrueHd(hi.data(), kCodingAc3, 1), 0u);
}

TEST(Packets, PictureTypeBufferCases) {
    // The low five bits after the start code are the NAL type: 0x67 is 7, a sequence parameter
    // set, 0x68 is 8, a picture parameter set, and 0x09 is an access unit delimiter.
    const Bytes aud = {0, 0, 1, 0x09, 0xF0}, sps = {0, 0, 1, 0x67, 0x42, 0x00, 0x1E},
                pps = {0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    // Non-IDR slices: first_mb_in_slice 0, then slice_type.
    const Bytes sliceI7 = {0, 0, 1, 0x01, 0x88, 0x80}, sliceP = {0, 0, 1, 0x01, 0xC0},
                sliceB = {0, 0, 1, 0x01, 0xA0}, idr = {0, 0, 1, 0x65, 0x88, 0x80},
                sliceCut = {0, 0, 1, 0x01, 0x00};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The picture type is the three bits after a ten-bit temporal reference, so second bytes of
    // 0x08, 0x10 and 0x18 give 1, 2 and 3, that is I, P and B. One byte after the start code does
    // not reach them, hence the cut case.
    const Bytes gop = {0, 0, 1, 0xB8, 0, 8, 0, 0}, picI = {0, 0, 1, 0x00, 0x00, 0x08},
                picP = {0, 0, 1, 0x00, 0x00, 0x10}, picB = {0, 0, 1, 0x00, 0x00, 0x18},
                seq = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20};
    // The two headers differ in the 0x40 bit, the interlace flag, which changes how the first bits
    // of each frame header are read.
    const Bytes vc1Seq = {0, 0, 1, 0x0F, 0xCA, 0, 0, 0, 0, 0x00, 0x80},
                vc1SeqInterlaced = {0, 0, 1, 0x0F, 0xCA, 0, 0, 0, 0, 0x40, 0x80};
    auto vc1Frame = [](uint8_t b) { return Bytes{0, 0, 1, 0x0D, b}; };
    struct Case {
        const char* name;
        Bytes buffer;
        uint8_t coding;
        uint32_t result, code;
    } cases[] = {
        {"MPEG-2 GOP and intra picture", cat({gop, picI}), kCodingMpeg2Video, 0,
         kPictureRandomAccess},
        {"MPEG-2 P then B", cat({picP, picB}), kCodingMpeg2Video, 0, kPictureB},
        {"MPEG-2 P", cat({picP, {0x55, 0x55}}), kCodingMpeg2Video, 0, kPictureP},
        {"MPEG-2 sequence header", cat({seq, picP}), kCodingMpeg2Video, 0, kPictureRandomAccess},
        {"MPEG-2 picture header cut", {0, 0, 1, 0x00, 0x00}, kCodingMpeg2Video, kEsFail, 0},
        {"MPEG-2 nothing", {0x12, 0x34, 0, 0, 2}, kCodingMpeg2Video, 0, kPictureNone},
        {"AVC AUD SPS PPS I slice", cat({aud, sps, pps, sliceI7}), kCodingAvc, 0,
         kPictureRandomAccess},
        {"AVC I slice alone", cat({aud, sliceI7}), kCodingAvc, 0, kPictureAvcIntraSlice},
        {"AVC ends after SPS", cat({aud, sps}), kCodingAvc, 0, kPictureRandomAccess},
        {"AVC IDR", cat({aud, idr}), kCodingMvc, 0, kPictureRandomAccess},
        {"AVC P slice", cat({aud, sliceP}), kCodingAvc, 0, kPictureP},
        {"AVC B slice", cat({aud, sliceB}), kCodingAvc, 0, kPictureB},
        {"AVC slice header cut", cat({aud, sliceCut}), kCodingAvc, kEsFail, 0},
        {"AVC SEI only", {0, 0, 1, 0x06, 0x05, 0x10}, kCodingAvc, 0, kPictureNone},
        {"VC-1 progressive I", cat({vc1Seq, vc1Frame(0xC0)}), kCodingVc1, 0, kPictureRandomAccess},
        {"VC-1 interlaced field pair I/I", cat({vc1SeqInterlaced, vc1Frame(0xC0)}), kCodingVc1, 0,
         kPictureRandomAccess},
        {"VC-1 interlaced progressive B", cat({vc1SeqInterlaced, vc1Frame(0x50)}), kCodingVc1, 0,
         kPictureB},
        {"VC-1 frame interlace P", cat({vc1SeqInterlaced, vc1Frame(0x90)}), kCodingVc1, 0,
         kPictureP},
        {"VC-1 progressive BI", cat({vc1Seq, vc1Frame(0xE0)}), kCodingVc1, 0, kPictureVc1Bi},
        {"VC-1 progressive skipped", cat({vc1Seq, vc1Frame(0xF0)}), kCodingVc1, 0,
         kPictureVc1Skipped},
        {"VC-1 sequence header cut", {0, 0, 1, 0x0F, 0xCA, 0}, kCodingVc1, kEsFail, 0},
        {"VC-1 frame header cut", {0, 0, 1, 0x0D}, kCodingVc1, kEsFail, 0},
        {"LPCM is not probed", cat({picI}), kCodingLpcm, kEsFail, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to a value that no row expects, so a success that leaves the code unwritten is
        // noticed.
        uint32_t code = 99;
        EXPECT_EQ(ES_GetPictureType(c.buffer.data(), static_cast<uint32_t>(c.buffer.size()),
                                    c.coding, &code),
                  c.result);
        // In the failing rows the expected code is a filler and is not compared.
        if (c.result == 0) {
            EXPECT_EQ(code, c.code);
        }
    }
}

}  // namespace
