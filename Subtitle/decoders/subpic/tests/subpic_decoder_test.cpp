// The sub-picture library against FFmpeg's dvdsub decoder on spumux
// streams, on HD DVD units from the test's writer, and on the edge cases
// of packs, units and commands.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ffmpeg_oracle.h"
#include "spu_builders.h"
#include "spumux_media.h"
#include "subpic/subpic_decoder.h"
#include "subtitle_api/ycc_convert.h"
#include "testsupport/media.h"

namespace sputest {
namespace {

// Holds a context for a test's lifetime and the canvas it draws on. W and H size the canvas as
// well as the source picture set at the start. Do not copy one: the destructor destroys ctx, and a
// copy would do so again.
struct Decoder {
    SubPicContext* ctx = SubPicCreateDecoder();
    int W, H;
    std::vector<uint32_t> canvas;
    SubPicOutput out;
    Decoder(int w = 720, int h = 480, int decodeMode = 1) : W(w), H(h) {
        SubPicSetSourcePicRes(ctx, w, h);
        SubPicSetPalette(ctx, PaletteYCrCb().data());
        SubPicSetDecodeMode(ctx, decodeMode);
    }
    ~Decoder() { SubPicDestroyDecoder(ctx); }
    int Unit(const Bytes& u, int64_t t) {
        int kind = 0;
        return SubPicPutUnit(ctx, int(u.size()), u.data(), t, &kind);
    }
    int Pack(const Bytes& p, int64_t t) {
        int kind = 0;
        return SubPicPutPack(p.data(), ctx, int(p.size()), t, &kind);
    }
    // Draws on a transparent canvas.
    // clear false keeps what the canvas holds (for the robustness runs).
    int Draw(int64_t t, bool clear = true) {
        if (clear || canvas.size() != size_t(W) * size_t(H))
            canvas.assign(size_t(W) * size_t(H), 0);
        out = SubPicOutput{};
        out.stride = uint32_t(W * 4);
        out.height = uint32_t(H);
        out.canvas = reinterpret_cast<uint8_t*>(canvas.data());
        out.size = uint32_t(canvas.size() * 4);
        out.time = t;
        return SubPicGetDataWithBuffer(ctx, &out);
    }
    uint32_t At(int x, int y) const { return canvas[size_t(y) * size_t(W) + size_t(x)]; }
};

// Ours against FFmpeg's paint: colour within 2 where both show, alpha
// equal but for the contrasts the two map differently.
void ExpectLikeDvdsub(const Decoder& d, const oracle::Subtitle& s) {
    const std::vector<uint32_t> theirs = oracle::Paint(s, d.W, d.H);
    size_t bad = 0;
    std::string first;
    for (size_t i = 0; i < theirs.size(); ++i) {
        const uint32_t a = d.canvas[i], b = theirs[i];
        bool ok = AlphaAgrees(uint8_t(a >> 24), uint8_t(b >> 24));
        // Where either side is transparent the colours are not compared, as they do not show.
        if (ok && (a >> 24) && (b >> 24))
            for (int sh = 0; sh < 24; sh += 8)
                ok = ok && std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) <= 2;
        // bad is raised inside the condition, so the text is built for the first mismatch alone.
        if (!ok && bad++ == 0)
            first = std::to_string(i % size_t(d.W)) + "," + std::to_string(i / size_t(d.W)) + ": " +
                    std::to_string(a) + " vs " + std::to_string(b);
    }
    EXPECT_EQ(0u, bad) << first;
}

// Feeds all packs of a sub-stream before drawing, then checks every subtitle just after it starts,
// just before it ends and just after that. FFmpeg's decoder gives the expected picture, rectangle
// and times.
TEST(SubPicOracle, SpumuxStreamsShowAsDvdsubWhenItSays) {
    const std::string path = testsupport::MediaPath("dvdsub", "subs.mpg");
    for (uint8_t id : {uint8_t(0x20), uint8_t(0x21)}) {
        SCOPED_TRACE(int(id));
        std::string why;
        const std::vector<oracle::Subtitle> subs =
            oracle::Decode(path, {{"palette", PaletteOption()}}, &why, id);
        ASSERT_FALSE(subs.empty()) << why;
        Decoder d;
        SubPicSetPixelDepth(d.ctx, 2);
        for (const Pack& p : SubPictureStreamPacks(path, id))
            ASSERT_EQ(SUBPIC_OK, d.Pack(p.bytes, p.pts >= 0 ? p.pts * 1000 / 9 : kSubPicNoTime));
        for (const oracle::Subtitle& s : subs) {
            SCOPED_TRACE(s.pts);
            // Turns 90 kHz ticks into 100 ns units: 9000 ticks are 0.1 s, or 1000000 units. A
            // millisecond is 10000 units, so the draws below lie 1 ms to either side of the start
            // and end.
            const int64_t unit = s.pts * 1000 / 9;
            const int64_t on = unit + int64_t(s.startMs) * 10000;
            const int64_t off = unit + int64_t(s.endMs) * 10000;
            if (s.startMs > 0) {
                EXPECT_NE(SUBPIC_OK, d.Draw(on - 10000));
            }
            ASSERT_EQ(SUBPIC_OK, d.Draw(on + 10000));
            ExpectLikeDvdsub(d, s);
            ASSERT_EQ(1u, s.rects.size());
            const oracle::Rect& r = s.rects[0];
            EXPECT_EQ(r.x, d.out.left);
            EXPECT_EQ(r.y, d.out.top);
            // Ours rounds odd sizes up to even, so a width of 35 at x 10 must end at 46.
            EXPECT_EQ(r.x + r.w + r.w % 2, d.out.right);
            EXPECT_EQ(r.y + r.h + r.h % 2, d.out.bottom);
            EXPECT_EQ(SUBPIC_OK, d.Draw(off - 10000));
            EXPECT_EQ(SUBPIC_ERROR_NOTHING_DISPLAYED, d.Draw(off + 10000));
        }
    }
}

// Lines of runs of every length the codings have, values from `values`.
Lines RunLines(int w, int h, int values, uint32_t seed) {
    // The seed is fixed per caller, so a failing picture can be made again.
    std::mt19937 rng(seed);
    Lines lines;
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> line;
        while (int(line.size()) < w) {
            // 3 and 5, 15 and 16, 63 and 64 lie on both sides of the points where the 2-bit code
            // grows by a nibble. 300 is more than one counted run holds in either coding.
            const int lengths[] = {1, 2, 3, 5, 9, 15, 16, 40, 63, 64, 100, 300};
            const int n = std::min(lengths[rng() % 12], w - int(line.size()));
            line.insert(line.end(), size_t(n), uint8_t(rng() % unsigned(values)));
        }
        lines.push_back(line);
    }
    return lines;
}

// 21 rows give the even field one row more than the odd one. Every pixel is compared, transparent
// ones too, since their colour is still written under an alpha of 0.
TEST(SubPicUnits, DvdRunsAndColourCommandsDrawEveryPixel) {
    const Lines lines = RunLines(320, 21, 4, 7);
    // Entries 0-3 take palette 9, 2, 4, 6 at contrasts 0, 1, 14, 15.
    const Bytes cmds =
        Join({{0x03, 0x64, 0x29}, {0x04, 0xFE, 0x10}, Area(100, 419, 200, 220), {0x01}});
    Decoder d;
    ASSERT_EQ(SUBPIC_OK, d.Unit(Unit(lines, {{0, cmds}}), 0)) << "a unit stamped 0 is kept";
    ASSERT_EQ(SUBPIC_OK, d.Draw(1));
    const auto& p = PaletteYCrCb();
    const int paletteOf[4] = {9, 2, 4, 6};
    // The command's nibbles run from entry 3 down to 0, so FE 10 is 15, 14, 1, 0. Contrasts 1 and
    // 14 become (k + 1) x 16, hence 32 and 240.
    const uint32_t alphaOf[4] = {0, 32, 240, 255};
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 320; ++x) {
            const int v = lines[size_t(y)][size_t(x)];
            const uint8_t* e = &p[size_t(4 * paletteOf[v])];
            const uint32_t rgb = subtitle_ycc::YCrCbToRgb(e[1], e[2], e[3], false);
            ASSERT_EQ(alphaOf[v] << 24 | rgb, d.At(100 + x, 200 + y)) << x << "," << y;
        }
}

// An 8-bit unit brings its own 256 colours and contrasts, followed by a sequence that holds just a
// stop. The test checks all pixels, the exact moment the sequences change over, and drawing again
// at an earlier time.
TEST(SubPicUnits, HdDvdUnitsUseTheirOwnColoursAndSwitchSequencesOnTime) {
    const Lines lines = RunLines(300, 14, 256, 11);
    Bytes colours{0x83}, contrasts{0x84};
    // With Cr and Cb at 128, entry i is the plain grey of luma i, so the expected colour follows
    // from the pixel value.
    for (int i = 0; i < 256; ++i) colours.insert(colours.end(), {uint8_t(i), 128, 128});
    for (int i = 0; i < 256; ++i) contrasts.push_back(uint8_t(i));
    const Bytes first = Join({colours, contrasts, Area(1000, 1299, 900, 913, 0x85), {0x01}});
    Decoder d(1920, 1080);
    SubPicSetPixelDepth(d.ctx, 8);
    const int64_t t0 = 5000000;
    ASSERT_EQ(SUBPIC_OK, d.Unit(Unit(lines, {{0, first}, {100, {0x02}}}, true), t0));
    ASSERT_EQ(SUBPIC_OK, d.Draw(t0 + 1));
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 300; ++x) {
            const uint32_t v = lines[size_t(y)][size_t(x)];
            // Grey v, contrast v: 0 opaque, 255 transparent.
            ASSERT_EQ((255 - v) << 24 | v << 16 | v << 8 | v, d.At(1000 + x, 900 + y));
        }
    SubPicInfo info;
    int64_t next = 0;
    // A delay of 100 is 100 x 1024 ticks of 90 kHz, or 102400 x 1000 / 9 = 11377777 units of 100
    // ns. One unit earlier the first sequence still holds.
    ASSERT_EQ(SUBPIC_OK, SubPicGetCurrentInfo(d.ctx, t0 + 11377776, &info, &next));
    EXPECT_EQ(0, info.sp_dcsq_stm);
    EXPECT_EQ(t0 + 11377777, next);
    ASSERT_EQ(SUBPIC_OK, SubPicGetCurrentInfo(d.ctx, t0 + 11377777, &info, &next));
    EXPECT_EQ(100, info.sp_dcsq_stm);
    EXPECT_EQ(INT64_MAX, next);
    EXPECT_EQ(SUBPIC_ERROR_NOTHING_DISPLAYED, d.Draw(t0 + 11377777));
    // Back before the stop (a seek inside the unit): run from the start again.
    EXPECT_EQ(SUBPIC_OK, d.Draw(t0 + 2));
}

// A small DVD unit: a 20 x 4 area of value 1 at (10, 10).
Bytes Small(Bytes extra = {}, Bytes area = Area(10, 29, 10, 13)) {
    // Value 1 takes palette entry 1 at contrast 15, so its pixels are opaque; the other entries
    // have contrast 0. extra goes behind the display start, and callers pass another area to try
    // the position checks.
    const Lines lines(4, std::vector<uint8_t>(20, 1));
    return Unit(lines, {{0, Join({{0x03, 0x00, 0x10}, {0x04, 0x00, 0xF0}, area, {0x01}, extra})}});
}

// Each case feeds one unit and draws once, which pins the step that finds the trouble: some units
// are refused when put, others are kept and fail when drawn.
TEST(SubPicUnits, BadAreasDepthsAndTablesAnswerTheirCodes) {
    Bytes tableBeyond = Small();
    tableBeyond[2] = 0x7F;  // table offset past the unit
    Bytes backwards =
        Unit(Lines(4, std::vector<uint8_t>(20, 1)),
             {{0, Join({{0x04, 0x00, 0xF0}, Area(10, 29, 10, 13), {0x01}})}, {1, {}}});
    // The second sequence points back at the first: the chain ends there.
    backwards[backwards.size() - 3] = backwards[3 - 1];
    // The last five bytes are the delay, the next offset and the closing 0xFF, so the offset sits
    // at size - 3 and size - 2. Bytes 2 and 3 hold the table offset, which is where the first
    // sequence starts.
    backwards[backwards.size() - 2] = backwards[3];
    const Bytes whole = Small();
    const Bytes shortUnit(whole.begin(), whole.end() - 3);
    struct Case {
        const char* name;
        Bytes unit;
        int depth;
        int put, draw;
    };
    const Case cases[] = {
        {"fine", Small(), 2, SUBPIC_OK, SUBPIC_OK},
        {"start after end", Small({}, Area(30, 10, 10, 13)), 2, SUBPIC_OK,
         SUBPIC_ERROR_INVALID_DATA},
        {"past the canvas", Small({}, Area(700, 729, 10, 13)), 2, SUBPIC_OK,
         SUBPIC_ERROR_INVALID_DATA},
        {"depth 4", Small(), 4, SUBPIC_OK, SUBPIC_ERROR_PIXEL_DEPTH},
        {"stopped", Small({0x02}), 2, SUBPIC_OK, SUBPIC_ERROR_NOTHING_DISPLAYED},
        {"table past the unit", tableBeyond, 2, SUBPIC_ERROR_INVALID_DATA,
         SUBPIC_ERROR_NOTHING_DUE},
        {"short unit", shortUnit, 2, SUBPIC_ERROR_NOT_SUBPICTURE, SUBPIC_ERROR_NOTHING_DUE},
        {"chain pointing back", backwards, 2, SUBPIC_OK, SUBPIC_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        SubPicSetPixelDepth(d.ctx, c.depth);
        EXPECT_EQ(c.put, d.Unit(c.unit, 100));
        EXPECT_EQ(c.draw, d.Draw(200));
    }
    Decoder d;
    ASSERT_EQ(SUBPIC_OK, d.Unit(Unit(Lines(2, std::vector<uint8_t>(4, 1)), {{50, {0x01}}}), 100));
    EXPECT_EQ(SUBPIC_ERROR_INVALID_DATA, d.Draw(200)) << "first sequence still ahead";
    d.canvas.resize(10);
    // stride and height are still those of the draw before, for which 40 bytes are too few.
    d.out.size = 40;
    EXPECT_EQ(SUBPIC_ERROR_ARGUMENT, SubPicGetDataWithBuffer(d.ctx, &d.out)) << "small canvas";
}

// The DVD source sends the palette before the resolution: the colours
// follow the resolution whichever came first.
TEST(SubPicUnits, APaletteSetBeforeTheResolutionIsConvertedForIt) {
    // The early context gets its palette first, while Decoder's constructor sets the resolution
    // first. Both draw the same 2 x 2 unit and must agree with each other and with a direct
    // conversion of palette entry 2.
    const auto& p = PaletteYCrCb();
    SubPicContext* early = SubPicCreateDecoder();
    SubPicSetPalette(early, p.data());
    SubPicSetSourcePicRes(early, 720, 480);
    Decoder late;  // resolution, then palette
    const Bytes unit =
        Unit({{1, 1}, {1, 1}},
             {{0, Join({{0x03, 0x00, 0x20}, {0x04, 0x00, 0xF0}, Area(0, 1, 0, 1), {0x01}})}});
    int kind = 0;
    ASSERT_EQ(SUBPIC_OK, SubPicPutUnit(early, int(unit.size()), unit.data(), 10, &kind));
    ASSERT_EQ(SUBPIC_OK, late.Unit(unit, 10));
    std::vector<uint32_t> canvas(720 * 480);
    SubPicOutput out;
    out.stride = 720 * 4, out.height = 480, out.size = 720 * 480 * 4, out.time = 11;
    out.canvas = reinterpret_cast<uint8_t*>(canvas.data());
    ASSERT_EQ(SUBPIC_OK, SubPicGetDataWithBuffer(early, &out));
    ASSERT_EQ(SUBPIC_OK, late.Draw(11));
    EXPECT_EQ(late.At(0, 0), canvas[0]);
    EXPECT_EQ(0xFF000000u | subtitle_ycc::YCrCbToRgb(p[9], p[10], p[11], false), canvas[0]);
    SubPicDestroyDecoder(early);
}

TEST(SubPicUnits, ContrastNibblesMapToAlphas) {
    // Entries 0-3 at contrasts 0, 1, 14, 15 (nibbles: b1 low, b1 high, b0 low, b0 high).
    const Lines lines = {{0, 1, 2, 3}, {0, 1, 2, 3}};
    const Bytes cmds = Join({{0x03, 0x11, 0x11}, {0x04, 0xFE, 0x10}, Area(0, 3, 0, 1), {0x01}});
    Decoder d;
    ASSERT_EQ(SUBPIC_OK, d.Unit(Unit(lines, {{0, cmds}}), 100));
    ASSERT_EQ(SUBPIC_OK, d.Draw(101));
    const uint32_t alphas[4] = {0, 32, 240, 255};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(alphas[x], d.At(x, 0) >> 24) << x;
}

// Builds a highlight over x0 to x1 and y0 to y1, both ends included, at full contrast for all four
// values. Masked to four bits, value 0 takes palette entry 3 through 0x13 and value 1 takes entry
// 15 through 0xFF.
SubPicHLI Highlight(int x0, int y0, int x1, int y1) {
    SubPicHLI h;
    h.HLISS = 1;
    h.StartPTM = 0;
    h.EndPTM = 0x7FFFFFFF;
    h.startX = uint16_t(x0), h.startY = uint16_t(y0), h.endX = uint16_t(x1), h.endY = uint16_t(y1);
    const uint8_t index[4] = {0x13, 0xFF, 3, 4};  // above 15: the low four bits
    std::memcpy(h.index, index, 4);
    const uint8_t contrast[4] = {15, 15, 15, 15};
    std::memcpy(h.indexContrast, contrast, 4);
    return h;
}

// The unit fills columns 10 to 29 and the highlight covers 15 to 19 of them, so both colours
// appear in one row while the reported area stays 10 to 30.
TEST(SubPicHighlights, AHighlightRecoloursItsRectangleAndReportsTheArea) {
    Decoder d;
    ASSERT_EQ(SUBPIC_OK, d.Unit(Small(), 100));
    const SubPicHLI h = Highlight(15, 10, 19, 13);
    SubPicSetHLI(d.ctx, &h);
    SubPicInfo info;
    int64_t next = 0;
    ASSERT_EQ(SUBPIC_OK, SubPicGetCurrentInfo(d.ctx, 101, &info, &next));
    EXPECT_EQ(1, info.HLI_number);
    ASSERT_EQ(SUBPIC_OK, d.Draw(101));
    EXPECT_EQ(1, d.out.highlight);
    EXPECT_EQ(10, d.out.left);
    EXPECT_EQ(30, d.out.right);
    const auto& p = PaletteYCrCb();
    auto rgb = [&](int i) {
        return subtitle_ycc::YCrCbToRgb(p[size_t(4 * i) + 1], p[size_t(4 * i) + 2],
                                        p[size_t(4 * i) + 3], false);
    };
    EXPECT_EQ(0xFF000000u | rgb(15), d.At(15, 10)) << "value 1 through index 0xFF";
    EXPECT_EQ(0xFF000000u | rgb(1), d.At(14, 10)) << "outside: SET_COLOR's entry";
    SubPicHLI none = h;
    // A highlight with HLISS 0 is ignored rather than taken as a clear, so the earlier one stays
    // until SubPicFlushHLI.
    none.HLISS = 0;
    SubPicSetHLI(d.ctx, &none);  // not stored
    ASSERT_EQ(SUBPIC_OK, SubPicGetCurrentInfo(d.ctx, 101, &info, &next));
    EXPECT_EQ(1, info.HLI_number);
    SubPicFlushHLI(d.ctx);
    ASSERT_EQ(SUBPIC_OK, d.Draw(101));
    EXPECT_EQ(0, d.out.highlight);
}

// The cases are built from one good pack. Its PES packet starts at byte 14, so byte 17 is the
// stream id, 20 the flags, 22 the header length and 28, after five PTS bytes, the sub-stream.
TEST(SubPicPacks, PackChecksAnswerTheirCodes) {
    const Bytes unit = Small();
    const Bytes pack = Packs(unit, 0x20, 9000)[0];
    auto with = [&](size_t at, uint8_t v) {
        Bytes p = pack;
        p[at] = v;
        return p;
    };
    Bytes longPes = pack;
    // 0x07F3 is 2035, and 14 + 6 + 2035 = 2055 is more than the 2048 of a pack.
    longPes[18] = 0x07, longPes[19] = 0xF3;  // 2035 bytes: past the pack
    struct Case {
        const char* name;
        Bytes pack;
        int64_t time;
        int mode;
        int expected;
    };
    const Case cases[] = {
        {"fine", pack, 1000, 0, SUBPIC_OK},
        {"time 0 kept", pack, 0, 0, SUBPIC_OK},
        {"no time", pack, kSubPicNoTime, 0, SUBPIC_ERROR_NO_TIME},
        {"2047 bytes", Bytes(pack.begin(), pack.end() - 1), 1000, 0, SUBPIC_ERROR_ARGUMENT},
        {"no pack code", with(3, 0xBB), 1000, 0, SUBPIC_ERROR_PACK_REJECTED},
        {"marker bit, strict", with(6, 0), 1000, 0, SUBPIC_ERROR_PACK_REJECTED},
        {"marker bit, relaxed", with(6, 0), 1000, 1, SUBPIC_OK},
        {"other stream", with(17, 0xE0), 1000, 0, SUBPIC_ERROR_NOT_SUBPICTURE},
        {"scrambled", with(20, 0x91), 1000, 0, SUBPIC_ERROR_NOT_SUBPICTURE},
        {"header length 16", with(22, 16), 1000, 0, SUBPIC_ERROR_NOT_SUBPICTURE},
        {"sub-stream 0x80", with(28, 0x80), 1000, 0, SUBPIC_ERROR_NOT_SUBPICTURE},
        {"PES past the pack", longPes, 1000, 0, SUBPIC_ERROR_NOT_SUBPICTURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d(720, 480, c.mode);
        EXPECT_EQ(c.expected, d.Pack(c.pack, c.time));
        if (c.expected == SUBPIC_OK) {
            EXPECT_EQ(SUBPIC_OK, d.Draw(c.time + 1));
        }
    }
}

// The 5000 bytes read as size 0x1111 = 4369, which the first two packs (2019 and 2024 bytes) do
// not reach, so the unit is still open when a pack of another sub-stream comes.
TEST(SubPicPacks, AssemblyKeepsToOneSubStreamAndItsBuffer) {
    const std::vector<Bytes> big = Packs(Bytes(5000, 0x11), 0x20, 9000);
    ASSERT_GE(big.size(), 3u);
    Decoder d;
    ASSERT_EQ(SUBPIC_OK, d.Pack(big[0], 1000));
    Bytes other = big[1];
    other[14 + 9] = 0x21;
    EXPECT_EQ(SUBPIC_ERROR_PACK_REJECTED, d.Pack(other, kSubPicNoTime));
    // A unit size of 0 with a 32-bit size nothing reaches: the buffer fills.
    Bytes first = Packs(Bytes(2000, 0), 0x20, 9000)[0];
    // The payload starts at byte 29: two zeros choose the 32-bit size, and 0x7F as its top byte
    // puts it near 2 GB. This pack's PTS also drops what the first part of the test gathered.
    first[14 + 15] = 0, first[14 + 16] = 0, first[14 + 17] = 0x7F;
    ASSERT_EQ(SUBPIC_OK, d.Pack(first, 1000));
    int result = SUBPIC_OK, packs = 0;
    // The limit of 1000 packs ends the loop even if no pack is refused.
    for (; result == SUBPIC_OK && packs < 1000; ++packs) result = d.Pack(big[1], kSubPicNoTime);
    EXPECT_EQ(SUBPIC_ERROR_PACK_REJECTED, result);
    EXPECT_LT(packs, 1000);
}

// What feeding and drawing answer is not checked here: damaged input may be refused or drawn, as
// long as the calls return. One decoder serves all rounds and is reset before each.
TEST(SubPicRobustness, CutsFlipsAndNoiseStayBounded) {
    const std::string path = testsupport::MediaPath("dvdsub", "subs.mpg");
    const std::vector<Pack> packs = SubPictureStreamPacks(path, 0x20);
    ASSERT_FALSE(packs.empty());
    // The first whole unit, cut at every length.
    Bytes unit;
    for (const Pack& p : packs) {
        if (p.pts >= 0 && !unit.empty()) break;
        const uint8_t* pes = &p.bytes[14];
        const size_t start = 10 + pes[8], end = 6 + size_t(pes[4] << 8 | pes[5]);
        unit.insert(unit.end(), pes + start, pes + end);
    }
    Decoder d(1920, 1080);
    SubPicSetSourcePicRes(d.ctx, 720, 480);
    // Every length below 64 is tried, to cut through the header fields byte by byte, then every
    // seventh.
    for (size_t n = 0; n <= unit.size(); n += n < 64 ? 1 : 7) {
        for (int depth : {2, 8}) {
            ResetDecode(d.ctx);
            SubPicSetPixelDepth(d.ctx, depth);
            d.Unit(Bytes(unit.begin(), unit.begin() + ptrdiff_t(n)), 100);
            for (int64_t t : {101, 10000000, 20000000}) d.Draw(t, false);
        }
    }
    std::mt19937 rng(30);
    for (int round = 0; round < 40; ++round) {
        ResetDecode(d.ctx);
        // The remainders repeat after 12 rounds, by which time every combination of mode, size and
        // depth has come up.
        SubPicSetDecodeMode(d.ctx, round % 2);
        SubPicSetSourcePicRes(d.ctx, round % 3 ? 720 : 1920, round % 3 ? 480 : 1080);
        SubPicSetPixelDepth(d.ctx, round % 4 < 2 ? 2 : 8);
        for (const Pack& p : packs) {
            Bytes flipped = p.bytes;
            // Flips may hit the pack and PES headers as well as the payload, so the pack checks
            // and the unit parser can both meet damage.
            for (int i = 0; i < 6; ++i) flipped[rng() % 2048] ^= uint8_t(1u << (rng() % 8));
            d.Pack(flipped, p.pts >= 0 ? p.pts * 1000 / 9 : kSubPicNoTime);
        }
        Bytes noise(200 + rng() % 3000);
        for (uint8_t& b : noise) b = uint8_t(rng());
        noise[0] = 0, noise[1] = 0;  // the HD DVD form
        d.Unit(noise, 5);
        for (int64_t t : {int64_t(6), int64_t(10000000), int64_t(50000000), INT64_MAX})
            d.Draw(t, false);
    }
}

}  // namespace
}  // namespace sputest
