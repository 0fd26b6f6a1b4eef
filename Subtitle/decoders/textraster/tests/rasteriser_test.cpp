// The rasteriser against FreeType's own rendering, and its layout rules.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

#include "test_fonts.h"
#include "textraster/text_processor.h"

namespace {

// Checks the rasteriser's pixels against coverage built here with FreeType directly, then its
// default sizes, line breaking, placement, refusals and font pairing. Processor prepares a
// rasteriser with one font, and Canvas supplies the zeroed 32-bit pixels it draws on. Layout
// checks are mostly relative to a measured line height or to the returned rectangle, so they do
// not depend on the exact metrics of a font.
struct Canvas {
    Canvas(int w, int h) : width(w), height(h), pixels(size_t(w) * h, 0) {}
    BYTE* bytes() { return reinterpret_cast<BYTE*>(pixels.data()); }
    uint64_t size() const { return pixels.size() * 4; }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    int width, height;
    std::vector<uint32_t> pixels;
};

// Passing 0 for pixels skips SetPixelSize, which would refuse it, and leaves the size at the
// processor's own default. Thickness is always set, so a test without a border must pass 0.
std::unique_ptr<CSubtitleTextProcessor> Processor(const char* font, int frameW, int frameH,
                                                  int pixels = 0, int thickness = 2) {
    auto p = std::make_unique<CSubtitleTextProcessor>(0, true);
    EXPECT_TRUE(p->InitLibrary());
    EXPECT_TRUE(p->LoadFontFile(font));
    p->SetFrameSize(frameW, frameH);
    if (pixels) {
        EXPECT_TRUE(p->SetPixelSize(pixels));
    }
    p->SetBorderThickness(thickness);
    return p;
}

// Border 0, white text: the canvas alpha equals FT_Render_Glyph's coverage
// at the pen positions the rasteriser uses (ceil of advances, floor of kerning).
TEST(Rasteriser, WithoutBorderItDrawsFreeTypesOwnCoverage) {
    struct Case {
        const char* font;
        const char* text;
    };
    const Case cases[] = {
        {kLatinFont, "Hello, AVATAR!"}, {kLatinFont, "Привет, мир"}, {kCjkFont, "你好世界，字幕"}};
    // The reference uses its own library and faces, so it shares no FreeType state with the
    // processor under test.
    FT_Library lib = nullptr;
    ASSERT_EQ(0, FT_Init_FreeType(&lib));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int W = 640, H = 360, size = 30;
        auto p = Processor(c.font, W, H, size, 0);
        Canvas canvas(W, H);
        const std::u16string text = U16(c.text);
        TextDrawRect rect{};
        ASSERT_TRUE(p->DrawSubtitleText(text.data(), int(text.size()), canvas.bytes(),
                                        canvas.size(), &rect, true));

        FT_Face face = nullptr;
        ASSERT_EQ(0, FT_New_Face(lib, c.font, 0, &face));
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        FT_Set_Pixel_Sizes(face, size, size);
        // FreeType metrics are in 1/64 pixel, and adding 63 before the shift rounds up: 1793 is
        // just over 28 pixels and gives 29.
        const int ascent = int((face->size->metrics.ascender + 63) >> 6);
        std::vector<uint8_t> want(size_t(W) * H, 0);
        // The reference starts at the rectangle the rasteriser reported, so this test checks glyph
        // shapes and spacing, not where the block is placed.
        int penX = rect.startPosition_x;
        const int baseline = rect.startPosition_y + ascent;
        FT_UInt prev = 0;
        for (char16_t ch : text) {
            const FT_UInt index = FT_Get_Char_Index(face, ch);
            // Index 0 is the missing-glyph shape, so the font of a case must contain every
            // character of its text.
            ASSERT_NE(0u, index);
            // Embedded bitmaps are ignored so that the outline is what gets rendered.
            ASSERT_EQ(0, FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP));
            ASSERT_EQ(0, FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL));
            const FT_Bitmap& bm = face->glyph->bitmap;
            for (unsigned y = 0; y < bm.rows; ++y)
                for (unsigned x = 0; x < bm.width; ++x) {
                    const int cx = penX + face->glyph->bitmap_left + int(x);
                    // bitmap_top counts upwards from the baseline while canvas rows count
                    // downwards, hence the subtraction.
                    const int cy = baseline - face->glyph->bitmap_top + int(y);
                    if (cx < 0 || cx >= W || cy < 0 || cy >= H) continue;
                    // Overlapping glyph boxes blend, as on the canvas.
                    uint8_t& w = want[size_t(cy) * W + cx];
                    const int cov = bm.buffer[y * bm.pitch + x];
                    // Coverage is added to the part still uncovered, rounded to nearest: 128 over
                    // 128 adds (128 * 127 + 127) / 255 = 64 and gives 192, and the sum cannot pass
                    // 255.
                    w = uint8_t(w + (cov * (255 - w) + 127) / 255);
                }
            // An advance of 1000 is 15.6 pixels and becomes 16. The kerning shift below rounds
            // down instead, so -70 becomes -2.
            int advance = int((face->glyph->advance.x + 63) >> 6);
            FT_Vector k{};
            // prev is 0 only for the first glyph, because index 0 is refused above, so the first
            // glyph has no pair to look up.
            if (FT_HAS_KERNING(face) && prev &&
                FT_Get_Kerning(face, prev, index, FT_KERNING_DEFAULT, &k) == 0)
                advance += int(k.x >> 6);
            penX += advance;
            prev = index;
        }
        // FreeType's scanline y covers [y, y + 1) above the baseline; the
        // rasteriser puts it on canvas row baseline - y, one row below the
        // row FT_Render_Glyph gives it.
        int worst = 0, inked = 0;
        // The last row is left out because each reference row y is compared with canvas row y + 1.
        for (int y = 0; y + 1 < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int got = int(canvas.at(x, y + 1) >> 24);
                worst = std::max(worst, std::abs(got - int(want[size_t(y) * W + x])));
                inked += got > 0;
            }
        EXPECT_LE(worst, 2);  // two roundings where glyph boxes overlap
        // Two blank images would agree perfectly, so the test also demands some ink.
        EXPECT_GT(inked, 100);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
}

// DefaultPixelSize is static and needs no font or library. With step 0 the larger widths give a
// thirtieth of the width, rounded down: 1280 / 30 = 42.67 gives 42. Widths 128 and 129 sit on
// either side of a jump from 10 to 12, far above a thirtieth.
TEST(Rasteriser, DefaultSizesFollowFrameWidthAndStep) {
    struct Case {
        int width, step, size;
    } const cases[] = {{720, 0, 24}, {720, 2, 28},  {720, -1, 21}, {720, -2, 19}, {128, 0, 10},
                       {129, 0, 12}, {1280, 0, 42}, {1920, 0, 64}, {1920, 1, 70}, {960, 5, 32}};
    for (const Case& c : cases)
        EXPECT_EQ(c.size, CSubtitleTextProcessor::DefaultPixelSize(c.width, c.step))
            << c.width << " " << c.step;
}

TEST(Rasteriser, LinesAreSplitWrappedAndMeasured) {
    auto p = Processor(kLatinFont, 720, 576, 24);
    int aW = 0, aH = 0;
    const std::u16string a = u"A", b = u"B";
    ASSERT_TRUE(p->LayoutText(a.data(), 1, &aW, &aH));
    // With a zero line height the comparisons below would hold for any number of lines.
    ASSERT_GT(aH, 0);
    // Empty lines add no height, whether they lead the text or stand between two lines, and a
    // carriage return with a line feed is one break. U+2028 and U+2029 break lines too. Text of
    // blanks alone still succeeds, with height 0.
    struct Case {
        std::u16string text;
        int lines;  // in line heights
    } const cases[] = {
        {u"A\nB", 2},   {u"\n\nA", 1},    {u"   A", 1}, {u"A\n\nB", 2}, {u"A\u2028B\u2029C", 3},
        {u"A\r\nB", 2}, {u"  \n \t ", 0},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        ASSERT_TRUE(p->LayoutText(c.text.data(), int(c.text.size()), &w, &h));
        EXPECT_EQ(c.lines * aH, h) << int(c.text.size());
    }
    // Leading blanks are not measured: "   A" is as wide as "A".
    int w = 0, h = 0;
    const std::u16string spaced = u"   A";
    p->LayoutText(spaced.data(), int(spaced.size()), &w, &h);
    EXPECT_EQ(aW, w);

    // Wrapping: a long word stays whole, blanks and CJK characters break.
    auto narrow = Processor(kCjkFont, 200, 400, 20);
    int oneH = 0;
    // The width pointer may be null when only the height is wanted.
    narrow->LayoutText(a.data(), 1, nullptr, &oneH);
    const std::u16string word(40, u'W');
    narrow->LayoutText(word.data(), int(word.size()), &w, &h);
    EXPECT_EQ(oneH, h);
    // The word is wider than the 200-pixel frame yet one line high, which shows that it was
    // neither split nor shrunk to fit.
    EXPECT_GT(w, 200);
    // This run has no blanks, so it can fit into 200 pixels only by breaking between ideographs.
    const std::u16string cjk = U16("字幕字幕字幕字幕字幕字幕字幕字幕字幕字幕字幕字幕");
    narrow->LayoutText(cjk.data(), int(cjk.size()), &w, &h);
    EXPECT_LE(w, 200);
    EXPECT_GE(h, 2 * oneH);
    const std::u16string words = u"one two three four five six seven eight";
    narrow->LayoutText(words.data(), int(words.size()), &w, &h);
    EXPECT_LE(w, 200);
    EXPECT_GE(h, 2 * oneH);
}

// One processor is used for most of the steps and keeps its settings between them, so their order
// matters: each draw sees the position, margins or text box left by the calls before it.
TEST(Rasteriser, PlacementBordersAndRefusals) {
    const std::u16string text = u"Subtitle";
    Canvas canvas(720, 576);
    TextDrawRect r{};

    // Default band: the block ends one line height above the bottom.
    auto p = Processor(kLatinFont, 720, 576, 40, 0);
    ASSERT_TRUE(p->DrawSubtitleText(text.data(), 8, canvas.bytes(), canvas.size(), &r, true));
    EXPECT_EQ(576 - 2 * r.text_box_height, r.startPosition_y);
    EXPECT_EQ((720 - r.text_box_width) / 2, r.startPosition_x);
    EXPECT_EQ(720, r.frameWidth);
    const TextDrawRect plain = r;

    // Position 90 with a block taller than 10 % of the height: bottom-aligned.
    p->SetVerticalPosition(99, true);
    // At 99 percent the block would start at row 570 and have 6 rows left, too few for 40-pixel
    // text, so it is moved up to end at the bottom edge.
    ASSERT_TRUE(p->DrawSubtitleText(text.data(), 8, canvas.bytes(), canvas.size(), &r, true));
    EXPECT_EQ(576 - r.text_box_height, r.startPosition_y);
    p->SetVerticalPosition(10, true);
    ASSERT_TRUE(p->DrawSubtitleText(text.data(), 8, canvas.bytes(), canvas.size(), &r, true));
    // 10 percent of 576 is 57.6, rounded down.
    EXPECT_EQ(57, r.startPosition_y);
    p->SetMargins(100, 50);
    p->SetVerticalPosition(-1, false);
    ASSERT_TRUE(p->DrawSubtitleText(text.data(), 8, canvas.bytes(), canvas.size(), &r, true));
    // The margins leave a band from row 100 to row 526, and the default placement keeps one line
    // height free at its end. A block 48 rows high would start at 526 - 96 = 430.
    EXPECT_EQ(100 + (576 - 150) - 2 * r.text_box_height, r.startPosition_y);

    // Text box: centred in it.
    ASSERT_TRUE(p->SetTextbox(100, 100, 400, 200, kAlignCentre));
    ASSERT_TRUE(p->DrawSubtitleText(text.data(), 8, canvas.bytes(), canvas.size(), &r, true));
    // A block 48 rows high would start at 100 + 152 / 2 = 176.
    EXPECT_EQ(100 + (200 - r.text_box_height) / 2, r.startPosition_y);
    EXPECT_EQ(100 + (400 - r.text_box_width) / 2, r.startPosition_x);
    ASSERT_TRUE(p->SetTextbox(100, 100, 400, 200, kAlignTop));
    ASSERT_TRUE(p->DrawSubtitleText(text.data(), 8, canvas.bytes(), canvas.size(), &r, true));
    EXPECT_EQ(100, r.startPosition_y);

    // Refusals: a box wider than the frame, a canvas under the frame, bad setters.
    ASSERT_TRUE(p->SetTextbox(400, 0, 400, 100, kAlignTop));
    EXPECT_FALSE(p->DrawSubtitleText(text.data(), 8, canvas.bytes(), canvas.size(), &r, true));
    EXPECT_FALSE(p->SetTextbox(-1, 0, 10, 10, 1));
    EXPECT_FALSE(p->SetTextbox(0, 0, 0, 10, 1));
    EXPECT_FALSE(p->SetPixelSize(1));
    // Leaves text box mode, so that the next refusal is due to the canvas size and not to the box
    // above.
    p->SetVerticalPosition(-1, true);
    // A full canvas is 720 * 576 * 4 = 1658880 bytes, and this size is one pixel short.
    EXPECT_FALSE(p->DrawSubtitleText(text.data(), 8, canvas.bytes(), canvas.size() - 4, &r, true));
    EXPECT_FALSE(p->DrawSubtitleText(text.data(), 0, canvas.bytes(), canvas.size(), &r, true));
    EXPECT_FALSE(p->DrawSubtitleText(nullptr, 8, canvas.bytes(), canvas.size(), &r, true));

    // Blanks only: success with an empty rectangle.
    const std::u16string blanks = u"   \n  ";
    ASSERT_TRUE(p->DrawSubtitleText(blanks.data(), int(blanks.size()), canvas.bytes(),
                                    canvas.size(), &r, true));
    EXPECT_EQ(0, r.text_box_width);
    EXPECT_EQ(0, r.text_box_height);

    // Thickness 0 draws no black; thickness 3 draws a black border.
    auto countBorder = [&](int thickness) {
        auto q = Processor(kLatinFont, 720, 576, 40, thickness);
        Canvas c(720, 576);
        q->DrawSubtitleText(text.data(), 8, c.bytes(), c.size(), nullptr, true);
        int n = 0;
        // Counts only touched pixels that are pure black; border pixels blended with the white
        // text are left out.
        for (uint32_t px : c.pixels) n += (px >> 24) > 0 && (px & 0xFFFFFF) == 0;
        return n;
    };
    EXPECT_EQ(0, countBorder(0));
    EXPECT_GT(countBorder(3), countBorder(1));
    (void)plain;

    // No font: nothing is drawn.
    CSubtitleTextProcessor empty(0, true);
    // The library is open and the frame is set, so the missing font is what makes the draw fail.
    empty.InitLibrary();
    empty.SetFrameSize(720, 576);
    EXPECT_FALSE(empty.DrawSubtitleText(text.data(), 8, canvas.bytes(), canvas.size(), &r, true));
    EXPECT_FALSE(empty.LoadFontFile("/nonexistent.ttf"));
}

// U+00E9 lies below the split and U+5B57 above it, so the mixed string needs both faces.
// SetDualFonts loads them with their sizes, so no other font call is needed.
TEST(Rasteriser, DualFontsSplitByU0100) {
    CSubtitleTextProcessor p(0, true);
    ASSERT_TRUE(p.InitLibrary());
    // Both refusals happen before any font is loaded, one for a size under 2 and one for an empty
    // path.
    EXPECT_FALSE(p.SetDualFonts(kLatinFont, 1, kCjkFont, 30));
    EXPECT_FALSE(p.SetDualFonts("", 30, kCjkFont, 30));
    ASSERT_TRUE(p.SetDualFonts(kLatinFont, 30, kCjkFont, 40));
    p.SetFrameSize(640, 360);
    p.SetBorderThickness(0);
    // The CJK ideograph is drawn from the secondary face at its own size:
    // the line is as tall as that face makes it.
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    const std::u16string latin = U16("Aé"), mixed = U16("Aé字");
    ASSERT_TRUE(p.LayoutText(latin.data(), int(latin.size()), &w1, &h1));
    ASSERT_TRUE(p.LayoutText(mixed.data(), int(mixed.size()), &w2, &h2));
    EXPECT_GT(h2, h1);
    // Both strings start with the same two letters, so the difference is the ideograph's advance;
    // 38 leaves two pixels of slack.
    EXPECT_GE(w2 - w1, 38);  // a 40-pixel ideograph
}

}  // namespace
