// The push source's probe: ffmpeg-made streams and small fixtures in memory,
// and the subtype the pin offers over a served job.
#include <gtest/gtest.h>

#include <cstring>

#include "push_env.h"
#include "testsupport/bytes.h"
#include "stream_probe.h"

namespace jobtest {
namespace {

// Transport packets of the given size with 0x47 only where packets start.
std::vector<BYTE> TransportFixture(size_t packet, size_t count) {
    std::vector<BYTE> v = Noise(packet * count, 204);
    // Both branches are needed: the first byte of each packet is forced to 0x47, and a chance 0x47
    // in the noise becomes 0. With a packet of 204, the byte is found at 0, 204, 408 and so on and
    // nowhere else, so no run at another packet size can come from the filler.
    for (size_t i = 0; i < v.size(); ++i) {
        if (i % packet == 0)
            v[i] = 0x47;
        else if (v[i] == 0x47)
            v[i] = 0;
    }
    return v;
}

// The reader keeps a reference to bytes, not a copy, so the vector must outlive it.
ProbeReader MemoryReader(const std::vector<BYTE>& bytes) {
    ProbeReader r;
    r.retryDelayMs = 0;
    r.tries = 3;
    r.read = [&bytes](LONGLONG position, LONG size, BYTE* buffer, DWORD* got) {
        *got = 0;
        // A read at or past the end leaves *got at 0, and one that crosses the end is cut short;
        // both still answer S_OK. For the fixture of three 188-byte packets, asking for 2048 bytes
        // at position 0 gives 564.
        if (position < static_cast<LONGLONG>(bytes.size())) {
            *got = static_cast<DWORD>(
                std::min<LONGLONG>(size, static_cast<LONGLONG>(bytes.size()) - position));
            std::memcpy(buffer, bytes.data() + position, *got);
        }
        return S_OK;
    };
    return r;
}

TEST(PushProbe, TellsTheKindOfRealStreamsAndFixtures) {
    // ServeMedia returns its own vector, so the byte changed below affects neither the served file
    // nor the unmodified "asf" case.
    std::vector<BYTE> asfHeaderOnly = ServeMedia("clip.asf");
    ASSERT_GT(asfHeaderOnly.size(), 30u);
    asfHeaderOnly[29] = 3;  // not the header object's layout
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        int kind;
    } cases[] = {
        {"ts 188", ServeMedia("clip.ts"), PUSH_KIND_TRANSPORT},
        {"ts 192", ServeMedia("clip.m2ts"), PUSH_KIND_TRANSPORT},
        {"ts 204", TransportFixture(204, 40), PUSH_KIND_TRANSPORT},
        {"ts 208", TransportFixture(208, 40), PUSH_KIND_TRANSPORT},
        {"ps", ServeMedia("clip.mpg"), PUSH_KIND_PROGRAM},
        {"asf", ServeMedia("clip.asf"), PUSH_KIND_ASF},
        {"asf, other bytes 28-29", asfHeaderOnly, PUSH_KIND_NONE},
        {"noise", Noise(40000, 1), PUSH_KIND_NONE},
        {"too short for a sync run", TransportFixture(188, 3), PUSH_KIND_NONE},
        {"empty", {}, PUSH_KIND_NONE},
    };
    // The reader made here refers to c.bytes, which lives in the array and so lasts through the
    // call.
    for (const Case& c : cases) EXPECT_EQ(c.kind, CheckStreamID(MemoryReader(c.bytes))) << c.name;
}

TEST(PushProbe, SyncRunsCountAcrossPacketSizes) {
    // Five packets at 188 and five more at 192 share one counter.
    std::vector<BYTE> v(2048, 0);
    // The two loops set offsets 0, 188, 376, 564, 752 and 0, 192, 384, 576, 768. Offset 0 is
    // shared, so nine different bytes hold 0x47.
    for (int i = 0; i < 5; ++i) v[i * 188] = 0x47;
    for (int i = 0; i < 5; ++i) v[i * 192] = 0x47;
    EXPECT_TRUE(TransportSyncAt(v.data(), 2048));
    // The same buffer passed at 2048 bytes, so only the length can turn this answer to false.
    EXPECT_FALSE(TransportSyncAt(v.data(), 623));  // too short to try
    std::vector<BYTE> none(2048, 0x47);
    // The second packet start is blanked for each of the four packet sizes, so a run from offset 0
    // breaks at its first step whichever size is tried, although almost every other byte matches.
    none[188] = 0;
    none[192] = 0;
    none[204] = 0;
    none[208] = 0;
    EXPECT_FALSE(TransportSyncAt(none.data(), 2048));  // four at most
}

TEST(PushProbe, ThePinOffersTheSubtypeOfWhatItFinds) {
    ServeMedia("clip.ts");
    ServeMedia("clip.m2ts");
    ServeMedia("clip.mpg");
    ServeMedia("clip.asf");
    // This file does not come from the media folder, so it is written straight into the served
    // one. Being noise, it can only be reported as transport because SetMediaKind said so.
    testsupport::WriteBytes(Env().dir + "/noise.bin", Noise(64000, 5));
    struct Case {
        const char* name;
        int kind, sub;  // SetMediaKind first when kind is not -1
        int found;
        const GUID* subtype;
    } cases[] = {
        {"clip.ts", -1, 0, PUSH_KIND_TRANSPORT, &MEDIASUBTYPE_MPEG2_TRANSPORT},
        {"clip.m2ts", -1, 0, PUSH_KIND_TRANSPORT, &MEDIASUBTYPE_MPEG2_TRANSPORT},
        {"clip.mpg", -1, 0, PUSH_KIND_PROGRAM, &MEDIASUBTYPE_MPEG2_PROGRAM},
        {"clip.asf", -1, 0, PUSH_KIND_ASF, &MEDIASUBTYPE_MPEG2_PROGRAM},
        {"noise.bin", 257, 104, PUSH_KIND_TRANSPORT, &MEDIASUBTYPE_MPEG2_TRANSPORT},  // no probe
        {"clip.ts", 257, 101, PUSH_KIND_PROGRAM, &MEDIASUBTYPE_MPEG2_PROGRAM},
        {"clip.ts", 3, 0, PUSH_KIND_ASF, &MEDIASUBTYPE_MPEG2_PROGRAM},
        {"clip.ts", 2, 0, PUSH_KIND_TRANSPORT, &MEDIASUBTYPE_MPEG2_TRANSPORT},  // left to the probe
    };
    // Each row gets its own filter, so a kind set in one row cannot carry over to the next.
    for (const Case& c : cases) {
        PushSource s;
        ASSERT_EQ(S_OK, s.Open(Env().server.Url(std::string("/files/") + c.name))) << c.name;
        if (c.kind >= 0) {
            EXPECT_EQ(S_OK, s.push->SetMediaKind(c.kind, c.sub));
        }
        CMediaType mt;
        ASSERT_EQ(S_OK, s.raw->Pin()->GetMediaType(0, &mt)) << c.name;
        EXPECT_EQ(MEDIATYPE_Stream, *mt.Type());
        EXPECT_EQ(*c.subtype, *mt.Subtype()) << c.name << " " << c.kind;
        // The subtype alone is not enough: program and ASF streams are both offered as
        // MEDIASUBTYPE_MPEG2_PROGRAM, and only StreamKind tells them apart.
        EXPECT_EQ(c.found, s.raw->Pin()->StreamKind()) << c.name << " " << c.kind;
        // VFW_S_NO_MORE_ITEMS is a success code, so it is compared exactly; a SUCCEEDED test would
        // not tell it from a second type.
        EXPECT_EQ(VFW_S_NO_MORE_ITEMS, s.raw->Pin()->GetMediaType(1, &mt));
        EXPECT_EQ(E_INVALIDARG, s.raw->Pin()->GetMediaType(-1, &mt));
    }
}

TEST(PushProbe, ReadAtPosReadsFromTheStartAndChecksItsArguments) {
    const std::vector<BYTE> data = ServeMedia("clip.mpg");
    PushSource s;
    ASSERT_EQ(S_OK, s.Open(Env().server.Url("/files/clip.mpg")));
    std::vector<BYTE> buf(5000);
    DWORD got = 0;
    EXPECT_EQ(S_OK, s.push->ReadAtPos(3000, 5000, buf.data(), &got));
    // A fatal check, because a short read would leave part of buf unfilled for the comparison
    // below. The clip must hold at least 8000 bytes.
    ASSERT_EQ(5000u, got);
    EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + 3000, 5000));
    // Past the end: what is there, then nothing.
    LONGLONG size = static_cast<LONGLONG>(data.size());
    // A partial read reports the end and the count together: 5000 bytes are asked for, 100 are
    // left.
    EXPECT_EQ(SMI_READ_END, s.push->ReadAtPos(size - 100, 5000, buf.data(), &got));
    EXPECT_EQ(100u, got);
    EXPECT_EQ(SMI_READ_END, s.push->ReadAtPos(size + 10, 10, buf.data(), &got));
    EXPECT_EQ(0u, got);
    // Position plus size may not pass 1 << 20, which is 1048576: (1 << 20) - 10 plus 11 gives
    // 1048577, one too many. The low 32 bits of 1 << 62 are all zero, so a check that narrowed the
    // position would take it for 0.
    struct Bad {
        LONGLONG position;
        LONG size;
    } bad[] = {{-1, 10}, {0, -1}, {1 << 20, 1}, {(1 << 20) - 10, 11}, {LONGLONG{1} << 62, 10}};
    for (const Bad& b : bad)
        EXPECT_EQ(E_INVALIDARG, s.push->ReadAtPos(b.position, b.size, buf.data(), &got))
            << b.position << " " << b.size;
    // Position and size are valid here, so the null pointer is the only reason to refuse.
    EXPECT_EQ(E_POINTER, s.push->ReadAtPos(0, 1, nullptr, &got));
    EXPECT_EQ(E_POINTER, s.push->ReadAtPos(0, 1, buf.data(), nullptr));
}

}  // namespace
}  // namespace jobtest
