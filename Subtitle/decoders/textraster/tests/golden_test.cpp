// Four drawings kept as small PNGs of their text block (checked by eye once);
// a drawing must stay within a small tolerance of its golden image.
// RAVO_UPDATE_GOLDEN=1 writes the images anew into the source tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "test_fonts.h"
#include "testsupport/media.h"
#include "testsupport/png_image.h"
#include "textraster/text_processor.h"

namespace {

using testsupport::ArgbImage;

// Draws each row of a table on a transparent canvas, cuts out the text block by the returned
// rectangle and compares it with a stored PNG. A row's setup changes the processor after the
// common fonts and frame size are in place. The folder of stored images comes from an environment
// variable, and each drawing is also written to a fresh output folder, so a mismatch can be looked
// at.
struct Golden {
    const char* name;
    int width, height;
    std::function<void(CSubtitleTextProcessor&)> setup;
    const char* text;
};

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value. Setup
// runs last so that a row can replace the fonts loaded here, as dual_font does.
ArgbImage Draw(const Golden& g) {
    CSubtitleTextProcessor p(1, true);
    EXPECT_TRUE(p.InitLibrary());
    EXPECT_TRUE(p.LoadFontFile(kLatinFont));
    EXPECT_TRUE(p.LoadBackupFontFile(kCjkFont));
    p.SetFrameSize(g.width, g.height);
    g.setup(p);
    std::vector<uint32_t> canvas(size_t(g.width) * g.height, 0);
    const std::u16string text = U16(g.text);
    TextDrawRect r{};
    EXPECT_TRUE(p.DrawSubtitleText(text.data(), int(text.size()),
                                   reinterpret_cast<BYTE*>(canvas.data()), canvas.size() * 4, &r,
                                   true));
    ArgbImage img;
    img.width = r.text_box_width;
    img.height = r.text_box_height;
    // Copies the block row by row; a rectangle left at zero gives an empty image, which the test
    // stops on.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.pixels.push_back(
                canvas[size_t(r.startPosition_y + y) * g.width + r.startPosition_x + x]);
    return img;
}

TEST(RasteriserGolden, DrawingsMatchTheirImages) {
    // The aspect arguments of the second row are 6480 and 9216, a ratio of about 0.703, equal to
    // 1.25 / 1.778.
    const Golden goldens[] = {
        {"bordered_1080p", 1920, 1080,
         [](CSubtitleTextProcessor& p) {
             p.SetBorderThickness(3);
             p.SetColors(0xFFE000, 0x101060);
         },
         "Bordered subtitle, 1080p\nsecond line"},
        // 720 x 576 shown at 16:9: glyphs narrowed by (720 / 576) / (16 / 9).
        {"anamorphic_720x576", 720, 576,
         [](CSubtitleTextProcessor& p) { p.SetAspect(9 * 720, 16 * 576, true); },
         "Anamorphic 16:9 text"},
        {"text_box", 720, 480,
         [](CSubtitleTextProcessor& p) {
             p.SetPixelSize(22);
             p.SetTextbox(60, 40, 240, 200, kAlignCentre);
         },
         "A text box that wraps its words into lines"},
        {"dual_font", 640, 360,
         [](CSubtitleTextProcessor& p) {
             p.SetDualFonts(kLatinFont, 26, kCjkFont, 34);
             p.SetBorderThickness(1);
         },
         "Dual 字幕 fonts"},
    };
    const char* dir = std::getenv("RAVO_TEXTRASTER_GOLDEN");
    ASSERT_NE(dir, nullptr);
    const bool update = std::getenv("RAVO_UPDATE_GOLDEN") != nullptr;
    const std::string out = testsupport::FreshFolder("textraster_golden");
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.name);
        const ArgbImage drawn = Draw(g);
        ASSERT_GT(drawn.width, 0);
        const std::string file = std::string(dir) + "/" + g.name + ".png";
        ASSERT_TRUE(testsupport::WritePng(out + "/" + g.name + ".png", drawn));
        // The write comes before the read below, so an update run compares the drawing with the
        // file it has just made.
        if (update) {
            ASSERT_TRUE(testsupport::WritePng(file, drawn));
        }
        ArgbImage want;
        ASSERT_TRUE(testsupport::ReadPng(file, &want)) << file;
        const int diff = testsupport::MaxChannelDifference(want, drawn);
        // A negative difference would pass the upper limit below, so it needs its own check.
        EXPECT_GE(diff, 0) << "size " << drawn.width << "x" << drawn.height;
        EXPECT_LE(diff, 8);
    }
}

}  // namespace
