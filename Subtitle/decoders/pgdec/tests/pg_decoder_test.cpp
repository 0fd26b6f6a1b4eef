// The presentation-graphics library against FFmpeg's pgssub decoder on the
// same segments and packets, and on hand-made segments for its edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "ffmpeg_oracle.h"
#include "pg_builders.h"
#include "pg_scenario.h"
#include "pgdec/pg_decoder.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"

namespace pgtest {
namespace {

// The tests use one size for the video in their compositions and for the canvas they draw on.
constexpr int W = 1920, H = 1080;

// Owns one library context for its lifetime, so a test that makes a new one per case starts
// without state from the case before. It must not be copied, as both copies would destroy the same
// context.
struct Decoder {
    PGContext* ctx = PGCreateDecoder();
    ~Decoder() { PGDestroyDecoder(ctx); }
    int Put(const Bytes& segs, uint64_t t, int* kind = nullptr) {
        // Starts at 0 so that a call which sets no kind doesn't hand back the value of an earlier
        // one.
        int k = 0;
        const int r = PGPutDataForPGS(ctx, t, int(segs.size()), segs.data(), &k);
        if (kind) *kind = k;
        return r;
    }
    // Draws on a transparent canvas.
    // clear false keeps what the canvas holds (for the robustness runs).
    int Draw(uint64_t t, std::vector<uint32_t>* canvas, PGOutput* out, bool clear = true) {
        // The size test also allocates the canvas on first use, which is needed even when clear is
        // false.
        if (clear || canvas->size() != size_t(W) * H) canvas->assign(size_t(W) * H, 0);
        // Clears the results of the previous call, so a rectCount read afterwards can't be left
        // over from it.
        std::memset(out, 0, sizeof *out);
        out->stride = W * 4;
        out->canvas = reinterpret_cast<uint8_t*>(canvas->data());
        out->size = uint32_t(canvas->size() * 4);
        out->time = t;
        return PGGetDataWithBuffer(ctx, out);
    }
    // Folds the result and the number into one int for the assertions: the composition number on
    // success, otherwise -100 minus the result code. The preset of -2 shows when a successful call
    // left the number unset.
    int Number(uint64_t t) {
        int n = -2, w = 0, h = 0;
        const int r = PGGetCompositionInfo(ctx, t, &n, &w, &h);
        return r == PG_OK ? n : -100 - r;
    }
};

// Draws at time t and compares the canvas with FFmpeg's subtitle, first the rectangle count, then
// alpha exactly, then colours by mapping.
void ExpectMatches(Decoder& d, const oracle::Subtitle& s, uint64_t t) {
    // Works on a copy because CropByHand changes its argument, while the rectangle count is still
    // taken from s.
    oracle::Subtitle cut = s;
    CropByHand(&cut);
    std::vector<uint32_t> canvas;
    PGOutput out;
    ASSERT_EQ(PG_OK, d.Draw(t, &canvas, &out));
    EXPECT_EQ(int(s.rects.size()), out.rectCount);
    // pgssub expands limited-range luma; ours converts as the plain formula
    // does, so colours compare through a one-to-one mapping.
    const oracle::CanvasDiff diff =
        oracle::Compare(canvas, oracle::Paint(cut, W, H), W, oracle::kMappedColours);
    EXPECT_EQ(0u, diff.alpha) << diff.first;
    EXPECT_EQ(0u, diff.colour) << diff.first;
}

TEST(PgOracle, SegmentsShowWhatPgssubShowsJustAfterEachSet) {
    const std::string path = testsupport::MediaPath("pgs", "pg.sup");
    std::string why;
    const std::vector<oracle::Subtitle> subs = oracle::Decode(path, {}, &why);
    ASSERT_EQ(4u, subs.size()) << why;
    Decoder d;
    size_t next = 0;
    // Feeds the file's packets in order, each with its own PTS, and compares after every end
    // segment. The next counter pairs the sets with FFmpeg's subtitles.
    for (const oracle::Packet& p : oracle::Packets(path)) {
        int kind = 0;
        ASSERT_EQ(PG_OK, d.Put(p.bytes, uint64_t(p.pts), &kind));
        if (kind != PG_KIND_END) continue;
        SCOPED_TRACE(next);
        ASSERT_LT(next, subs.size());
        // Checks the pairing itself before any pixels, so a skipped set shows up as a time
        // mismatch and not as a puzzling picture.
        ASSERT_EQ(subs[next].pts, p.pts);
        // At the set's own instant the previous one still shows.
        if (next > 0) {
            std::vector<uint32_t> canvas;
            PGOutput out;
            d.Draw(uint64_t(p.pts), &canvas, &out);
            EXPECT_EQ(int(subs[next - 1].rects.size()), out.rectCount);
        }
        // A composition is shown only after its time, never at it, hence one tick later.
        ExpectMatches(d, subs[next], uint64_t(p.pts) + 1);
        ++next;
    }
    // Catches sets missing at the end, which the checks inside the loop can't see.
    EXPECT_EQ(subs.size(), next);
}

TEST(PgOracle, TransportPacketsShowWhatPgssubShows) {
    const std::string path = testsupport::MediaPath("pgs", "pg.m2ts");
    std::string why;
    const std::vector<oracle::Subtitle> subs = oracle::Decode(path, {}, &why);
    ASSERT_EQ(4u, subs.size()) << why;
    const Bytes ts = testsupport::ReadBytes(path);
    // Whole packets only, so the loop can step by 192 without reading past the end.
    ASSERT_EQ(0u, ts.size() % 192);
    Decoder d;
    size_t next = 0;
    for (size_t at = 0; at < ts.size(); at += 192) {
        int kind = 0;
        // Passing 0 as now means no stored PTS can be below it, so an epoch start doesn't trigger
        // the reset in ParsePCS and the sets pile up in the lists.
        const int r = PGPutData(&ts[at], d.ctx, 0, 192, &kind);
        // The file holds other streams' packets too; for the subtitle PIDs every result but PG_OK
        // fails the test.
        if (r == PG_ERROR_OTHER_PID) continue;
        ASSERT_EQ(PG_OK, r) << "packet " << at / 192;
        if (kind != PG_KIND_END) continue;
        SCOPED_TRACE(next);
        ASSERT_LT(next, subs.size());
        ExpectMatches(d, subs[next], uint64_t(subs[next].pts) + 1);
        ++next;
    }
    EXPECT_EQ(subs.size(), next);
}

// A 188-byte packet on PID 0x1200 whose payload starts a PES.
Bytes Packet188(uint16_t pid, uint8_t afc, bool unitStart, uint8_t cc, const Bytes& payload = {}) {
    // Unused bytes stay 0xFF. With an adaptation field, byte 4 is its length, so the caller has to
    // set it there; payload beyond 184 bytes is cut.
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    p[1] = uint8_t((unitStart ? 0x40 : 0) | pid >> 8);
    p[2] = uint8_t(pid);
    p[3] = uint8_t(afc << 4 | cc);
    std::copy(payload.begin(), payload.begin() + std::min<size_t>(payload.size(), 184),
              p.begin() + 4);
    return p;
}

TEST(PgTransport, PacketChecksAnswerTheirCodes) {
    struct Case {
        const char* name;
        Bytes packet;
        int size;
        int expected;
    };
    // 183 is the smallest length refused, as 182 still leaves one payload byte.
    Bytes longAdaptation = Packet188(0x1200, 3, false, 0);
    longAdaptation[4] = 183;
    // Well formed apart from the size passed with it, so the refusal can come only from the size
    // 190.
    Bytes ok = Packet188(0x1200, 1, true, 0, {0, 0, 1, 0xBD, 0, 0});
    // The last-PID case gives just the start code. Its PES length bytes are the 0xFF filler,
    // 65535, so the PES stays incomplete and the call answers PG_OK.
    const Case cases[] = {
        {"other pid", Packet188(0x1011, 1, true, 0), 188, PG_ERROR_OTHER_PID},
        {"last pid of the range", Packet188(0x121F, 1, true, 0, {0, 0, 1}), 188, PG_OK},
        {"adaptation only", Packet188(0x1200, 2, false, 0), 188, PG_ERROR_NO_PAYLOAD},
        {"reserved control", Packet188(0x1200, 0, false, 0), 188, PG_ERROR_NO_PAYLOAD},
        {"adaptation length 183", longAdaptation, 188, ERROR_INVALID_PACKET_DATA},
        {"size 190", ok, 190, PG_ERROR_ARGUMENT},
        {"no start code at a unit start", Packet188(0x1200, 1, true, 0, {0, 1, 1}), 188,
         ERROR_INVALID_PACKET_DATA},
        {"continuation without a start", Packet188(0x1200, 1, false, 0), 188,
         ERROR_INVALID_PACKET_DATA},
    };
    // Each case gets a new decoder, since an open PES or a stored counter would change the answer
    // to the next packet.
    for (const Case& c : cases) {
        Decoder d;
        Bytes packet = c.packet;
        // Makes every buffer large enough for the longest packet size the function accepts.
        packet.resize(std::max<size_t>(packet.size(), 192));
        int kind = -1;
        EXPECT_EQ(c.expected, PGPutData(packet.data(), d.ctx, 0, c.size, &kind)) << c.name;
    }
    Decoder d;
    int kind = 0;
    EXPECT_EQ(PG_ERROR_ARGUMENT, PGPutData(nullptr, d.ctx, 0, 188, &kind));
}

// One segment as a PES packet cut into 188-byte packets (PTS 90000).
std::vector<Bytes> Packetise(const Bytes& segment, uint8_t firstCc) {
    // The 14 bytes are the start code and stream id, two length bytes filled in below, two flag
    // bytes, a header length of 5 and the PTS. Flag 0x80 announces a PTS without a DTS.
    Bytes pes = {0, 0, 1, 0xBD, 0, 0, 0x81, 0x80, 5, 0x21, 0x00, 0x05, 0xBF, 0x21};
    // PTS 90000: 0x15F90 coded over the five bytes.
    const uint64_t pts = 90000;
    // The inverse of Timestamp, with the marker bits set: 90000 comes out as 21 00 05 BF 21.
    pes[9] = uint8_t(0x21 | (pts >> 29 & 0x0E));
    pes[10] = uint8_t(pts >> 22);
    pes[11] = uint8_t(pts >> 14 | 1);
    pes[12] = uint8_t(pts >> 7);
    pes[13] = uint8_t(pts << 1 | 1);
    pes.insert(pes.end(), segment.begin(), segment.end());
    // The PES length doesn't count the six bytes up to and including itself.
    const size_t len = pes.size() - 6;
    pes[4] = uint8_t(len >> 8), pes[5] = uint8_t(len);
    std::vector<Bytes> out;
    // Each packet carries 184 bytes. Only the first is a unit start, and the last keeps its 0xFF
    // filler, which the parser ignores because the segment has its own length.
    for (size_t at = 0; at < pes.size(); at += 184) {
        Bytes chunk(pes.begin() + ptrdiff_t(at),
                    pes.begin() + ptrdiff_t(std::min(pes.size(), at + 184)));
        // out.size() is the number of packets made so far, so the counter rises by one per packet
        // and wraps after 15.
        out.push_back(Packet188(0x1200, 1, at == 0, uint8_t((firstCc + out.size()) & 15), chunk));
    }
    return out;
}

TEST(PgTransport, ABrokenPesIsDroppedNotSpliced) {
    // 100 rows of 6 bytes, 11 bytes of object header and 3 of segment header make 614; with the
    // 14-byte PES header that is 628, or three full packets of 184 and a part.
    const Bytes ods = Ods(1, 0, 100, 100, SolidRle(100, 100, 1));
    ASSERT_GT(ods.size(), 552u);  // four packets
    struct Case {
        const char* name;
        std::vector<int> order;  // indices into the packets, -1 a fresh start
        int completions;         // ODS segments completed
    };
    // After a loss the rest of the old PES must be refused until the next unit start. In the last
    // case packet 0 opens a new PES, so the whole object still arrives once.
    const Case cases[] = {
        {"in order", {0, 1, 2, 3}, 1},
        {"a packet lost", {0, 2, 3}, 0},
        {"a new start inside", {0, 1, -1, 2, 3}, 0},
        {"a lost packet, then a whole one", {0, 2, 0, 1, 2, 3}, 1},
    };
    const std::vector<Bytes> packets = Packetise(ods, 0);
    ASSERT_EQ(4u, packets.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        int completions = 0;
        for (int i : c.order) {
            Bytes p = i < 0 ? Packetise(End(), 0)[0] : packets[size_t(i)];
            // Counter 2 follows packets 0 and 1, so the partial object is dropped because of the
            // unit start and not because of a gap. Packet 2 then repeats the counter and finds no
            // open PES.
            if (i < 0) p[3] = uint8_t((p[3] & 0xF0) | 2);  // continues the counter
            int kind = 0;
            PGPutData(p.data(), d.ctx, 0, 188, &kind);
            // Counts object segments only; the end segment of the fresh start doesn't add to it.
            completions += kind == PG_KIND_ODS;
        }
        EXPECT_EQ(c.completions, completions);
    }
}

// Index 1 has neutral chroma and full opacity, so it draws as 0xFFEBEBEB, 235 being 0xEB. Index 2
// is half transparent.
const std::vector<std::array<uint8_t, 5>> kPalette = {{1, 235, 128, 128, 255},
                                                      {2, 81, 240, 90, 128}};

// One epoch start of a 100x10 object of index 1 at (50, 60) in a window.
Bytes EpochStart(uint16_t number, bool forced = false) {
    // Leaves out the end segment so that tests can look at the state before it. The window covers
    // the whole video and clips nothing.
    return Join({Pcs(W, H, number, 0x80, {{1, 0, 50, 60, forced}}), Wds({{0, 0, 0, W, H}}),
                 Pds(0, 0, kPalette), Ods(1, 0, 100, 10, SolidRle(100, 10, 1))});
}

TEST(PgTiming, ACompositionShowsOnlyAfterItsEndAndAfterItsTime) {
    Decoder d;
    ASSERT_EQ(PG_OK, d.Put(EpochStart(0), 1000));
    // All segments are stored, but without the end segment the set isn't complete, however late
    // the time asked for.
    EXPECT_EQ(-100 - PG_ERROR_NOTHING_DUE, d.Number(5000)) << "before its end segment";
    ASSERT_EQ(PG_OK, d.Put(End(), 1000));
    EXPECT_EQ(-100 - PG_ERROR_NOTHING_DUE, d.Number(1000)) << "at its own time";
    EXPECT_EQ(0, d.Number(1001));
    std::vector<uint32_t> canvas;
    PGOutput out;
    ASSERT_EQ(PG_OK, d.Draw(1001, &canvas, &out));
    ASSERT_EQ(1, out.rectCount);
    EXPECT_EQ(50, out.rects[0].left);
    // Edges are exclusive: top 60 plus 10 rows gives 70.
    EXPECT_EQ(70, out.rects[0].bottom);
    EXPECT_EQ(0xFFEBEBEBu, canvas[60 * W + 50]);
    EXPECT_EQ(PG_ERROR_ARGUMENT, d.Draw(0, &canvas, &out)) << "time 0";
}

TEST(PgTiming, ANormalCaseAfterAResetShowsNothing) {
    Decoder d;
    ASSERT_EQ(PG_OK, d.Put(Join({EpochStart(0), End()}), 1000));
    // Drops object 1 and its epoch start, so the composition that follows refers to something no
    // longer there.
    PGResetDecoder(d.ctx);
    ASSERT_EQ(PG_OK, d.Put(Join({Pcs(W, H, 1, 0x00, {{1, 0, 50, 60}}), End()}), 2000));
    // The query itself succeeds and reports -1 as the number, whereas drawing answers with an
    // error code.
    EXPECT_EQ(-1, d.Number(3000));
    std::vector<uint32_t> canvas;
    PGOutput out;
    EXPECT_EQ(PG_ERROR_NO_ACQUISITION, d.Draw(3000, &canvas, &out));
}

TEST(PgDraw, ShowFlagOffDrawsForcedObjectsOnly) {
    Decoder d;
    // Object 1 isn't forced and object 2 is, at different heights, so the remaining rectangle and
    // the blank pixel tell which one was drawn.
    const Bytes set =
        Join({Pcs(W, H, 0, 0x80, {{1, 0, 50, 60, false}, {2, 0, 50, 200, true}}),
              Wds({{0, 0, 0, W, H}}), Pds(0, 0, kPalette), Ods(1, 0, 100, 10, SolidRle(100, 10, 1)),
              Ods(2, 0, 100, 10, SolidRle(100, 10, 2)), End()});
    ASSERT_EQ(PG_OK, d.Put(set, 10));
    std::vector<uint32_t> canvas;
    PGOutput out;
    ASSERT_EQ(PG_OK, d.Draw(11, &canvas, &out));
    EXPECT_EQ(2, out.rectCount);
    PGSetShowPGFlag(d.ctx, 0);
    ASSERT_EQ(PG_OK, d.Draw(11, &canvas, &out));
    ASSERT_EQ(1, out.rectCount);
    EXPECT_EQ(200, out.rects[0].top);
    // The canvas was cleared before this second draw, so 0 means that object 1 was left out.
    EXPECT_EQ(0u, canvas[60 * W + 50]);
}

TEST(PgDraw, AreasAreClippedToWindowCanvasAndObject) {
    struct Case {
        const char* name;
        ObjRef ref;
        Win win;
        PGRect rect;
    };
    // The object is 100x10 throughout. At x 10 it spans 10 to 110, and a window from 50 to 80 cuts
    // it to that; at x 1880 it would reach 1980 and stops at 1920. A crop starting at (90, 5) has
    // only 10x5 pixels left, giving 10 to 20 and 20 to 25.
    const Case cases[] = {
        {"inside", {1, 0, 10, 20}, {0, 0, 0, W, H}, {10, 20, 110, 30}},
        {"cut by the window", {1, 0, 10, 20}, {0, 50, 0, 30, H}, {50, 20, 80, 30}},
        {"past the canvas edge",
         {1, 0, 1880, 1075},
         {0, 0, 0, 4000, 4000},
         {1880, 1075, 1920, 1080}},
        {"outside the canvas", {1, 0, 3000, 20}, {0, 0, 0, 4000, H}, {1920, 20, 1920, 30}},
        {"crop inside the object",
         {1, 0, 10, 20, false, true, 90, 5, 50, 50},
         {0, 0, 0, W, H},
         {10, 20, 20, 25}},
        {"crop beyond the object",
         {1, 0, 10, 20, false, true, 500, 500, 50, 50},
         {0, 0, 0, W, H},
         {10, 20, 10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        ASSERT_EQ(PG_OK, d.Put(Join({Pcs(W, H, 0, 0x80, {c.ref}), Wds({c.win}), Pds(0, 0, kPalette),
                                     Ods(1, 0, 100, 10, SolidRle(100, 10, 1)), End()}),
                               10));
        std::vector<uint32_t> canvas;
        PGOutput out;
        ASSERT_EQ(PG_OK, d.Draw(11, &canvas, &out));
        // An area clipped to nothing still counts as a rectangle, with equal edges.
        ASSERT_EQ(1, out.rectCount);
        const PGRect& r = out.rects[0];
        EXPECT_EQ(c.rect.left, r.left);
        EXPECT_EQ(c.rect.top, r.top);
        EXPECT_EQ(c.rect.right, r.right);
        EXPECT_EQ(c.rect.bottom, r.bottom);
        size_t drawn = 0;
        // Index 1 is opaque and the canvas starts at 0, so the nonzero pixels must add up to the
        // reported area. Drawing outside the rectangle or leaving holes in it would break the
        // equality.
        for (uint32_t px : canvas) drawn += px != 0;
        EXPECT_EQ(size_t(r.right - r.left) * size_t(r.bottom - r.top), drawn);
    }
}

// A long run spills over the rest of the buffer; the next line still
// starts at its own row.
TEST(PgDraw, RunsSpillIntoLaterRowsUntilTheBufferEnds) {
    Decoder d;
    // One pixel of index 5, then 0x0A10 = 2576 of index 0, then one of index 2 at offset 2577. In
    // a 60-wide object that is row 42, column 57, as 42 * 60 + 57 = 2577. The next line holds two
    // pixels of index 2.
    const Bytes rle = {0x05, 0x00, 0x4A, 0x10, 0x02, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00};
    ASSERT_EQ(PG_OK, d.Put(Join({Pcs(W, H, 0, 0x80, {{1, 0, 0, 0}}), Wds({{0, 0, 0, W, H}}),
                                 Pds(0, 0, {{2, 235, 128, 128, 255}, {5, 16, 128, 128, 255}}),
                                 Ods(1, 0, 60, 50, rle), End()}),
                           10));
    std::vector<uint32_t> canvas;
    PGOutput out;
    ASSERT_EQ(PG_OK, d.Draw(11, &canvas, &out));
    EXPECT_EQ(0xFF101010u, canvas[0]);
    EXPECT_EQ(0xFFEBEBEBu, canvas[W + 0]);  // line 2 over the run
    EXPECT_EQ(0xFFEBEBEBu, canvas[W + 1]);
    // Index 0 has no entry in this palette, so the run leaves the canvas transparent.
    EXPECT_EQ(0u, canvas[W + 2]);
    EXPECT_EQ(0xFFEBEBEBu, canvas[42 * W + 57]) << "the pixel after 2576 of index 0";
}

TEST(PgSegments, ShortOrOverlongFieldsAreRefusedAndChangeNothing) {
    Bytes pcsShort = Pcs(W, H, 5, 0x80, {{1, 0, 50, 60}});
    // Three header bytes plus body offset 10 is the object count.
    pcsShort[13] = 2;  // two objects, one present
    Bytes wdsShort = Wds({{0, 0, 0, 10, 10}});
    // The window count: two windows need 19 body bytes, and only 10 are there.
    wdsShort[3] = 2;
    Bytes odsOver = Ods(1, 0, 100, 10, SolidRle(100, 10, 1));
    // These three bytes are the 24-bit data length, which must be at least 4 to cover width and
    // height.
    odsOver[3 + 6] = 0, odsOver[3 + 5] = 0, odsOver[3 + 4] = 0;  // data length 0
    // Marked as a first fragment, but 6 bytes long where its header alone takes 11.
    Bytes odsTiny = Segment(0x15, {0, 1, 0, 0x80, 0, 0});
    Bytes pastEnd = Pcs(W, H, 5, 0x80, {});
    pastEnd[2] += 1;  // length one past the buffer
    // Without bit 0x80 this continues the newest object, which is already full from the epoch
    // start and so refuses more data.
    const Bytes fragmentAlone = Segment(0x15, {0, 1, 0, 0x40, 1, 1, 1});
    const Bytes unknown = Segment(0x33, {1, 2, 3});
    const Bytes* bad[] = {&pcsShort, &wdsShort,      &odsOver, &odsTiny,
                          &pastEnd,  &fragmentAlone, &unknown};
    for (const Bytes* b : bad) {
        Decoder d;
        ASSERT_EQ(PG_OK, d.Put(Join({EpochStart(0), End()}), 10));
        EXPECT_EQ(ERROR_INVALID_PACKET_DATA, d.Put(*b, 20)) << int((*b)[0]);
        // Closes the set after the refused segment. The query must still find composition 0, not
        // the 5 carried by the damaged compositions.
        d.Put(End(), 20);
        EXPECT_EQ(0, d.Number(30)) << "the earlier composition still due";
    }
}

// Every cut of every segment and seeded bit flips of the real packets end
// in a result code, and drawing afterwards stays within the canvas.
TEST(PgRobustness, CutsAndFlipsOfRealStreamsStayBounded) {
    const std::vector<oracle::Packet> packets =
        oracle::Packets(testsupport::MediaPath("pgs", "pg.sup"));
    ASSERT_FALSE(packets.empty());
    std::vector<uint32_t> canvas;
    PGOutput out;
    Decoder d;
    for (const oracle::Packet& p : packets) {
        // Cuts fall at every length up to 24 bytes, where the header fields lie, and then in steps
        // of a sixteenth of the packet. A 1600-byte packet is cut at 0 to 24, then at 124, 224 and
        // so on.
        const size_t step = std::max<size_t>(1, p.bytes.size() / 16);
        for (size_t n = 0; n < p.bytes.size(); n += n < 24 ? 1 : step) {
            // Replays the whole stream for each cut from a reset decoder, so the damaged packet
            // meets the state that its neighbours build up.
            PGResetDecoder(d.ctx);
            for (const oracle::Packet& q : packets) {
                // Compares addresses, not contents, so only this one packet is cut even if another
                // holds the same bytes.
                if (&q == &p) {
                    d.Put(Bytes(p.bytes.begin(), p.bytes.begin() + ptrdiff_t(n)), uint64_t(q.pts));
                    continue;
                }
                d.Put(q.bytes, uint64_t(q.pts));
            }
            // Results aren't checked: the runs pass by finishing without a crash, so the old
            // canvas contents can stay.
            d.Draw(uint64_t(packets.back().pts) + 1, &canvas, &out, false);
        }
    }
    const Bytes ts = testsupport::ReadBytes(testsupport::MediaPath("pgs", "pg.m2ts"));
    // The fixed seed makes every run flip the same bits, so a failure can be repeated.
    std::mt19937 rng(30);
    for (int round = 0; round < 20; ++round) {
        Bytes flipped = ts;
        // Each step turns one bit of one byte, anywhere in the packets, including sync bytes,
        // counters and PIDs.
        for (int i = 0; i < 200; ++i) flipped[rng() % flipped.size()] ^= uint8_t(1u << (rng() % 8));
        PGResetDecoder(d.ctx);
        for (size_t at = 0; at + 192 <= flipped.size(); at += 192) {
            int kind = 0;
            PGPutData(&flipped[at], d.ctx, 0, 192, &kind);
            // Draws only when a set was completed, at times from the earliest valid one to the
            // largest a 64-bit value can hold.
            if (kind == PG_KIND_END)
                for (uint64_t t : {1ull, 200000ull, 400000ull, ~0ull})
                    d.Draw(t, &canvas, &out, false);
        }
    }
}

}  // namespace
}  // namespace pgtest
