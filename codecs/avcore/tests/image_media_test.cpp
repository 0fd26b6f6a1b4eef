// The image converter against ffmpeg's own scaling, and loading pictures.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media_util.h"

namespace {

using namespace avtest;

// A fresh converter per test. The release is guarded because TearDown also runs when creation has
// failed.
class ImageTest : public ::testing::Test {
protected:
    IVQImage* image_ = nullptr;
    void SetUp() override { ASSERT_EQ(CreateVQImage(&image_), 0); }
    void TearDown() override {
        if (image_) image_->Release();
    }
};

// Compares one enlargement and one reduction with stored results. The reduction scales width by
// 0.64 and height by 0.6, so the two directions can't be mixed up unnoticed.
TEST_F(ImageTest, BicubicScalingMatchesFfmpeg) {
    const std::vector<uint8_t> canvas = ReadBytes(MediaPath("canvas.argb"));
    // The canvas is raw pixels without a header: 100 by 50 at four bytes each, 20000 bytes.
    ASSERT_EQ(canvas.size(), 100u * 50 * 4);
    struct Case {
        int w, h;
        const char* reference;
    };
    for (Case c : {Case{200, 100, "canvas_200x100.argb"}, Case{64, 30, "canvas_64x30.argb"}}) {
        SCOPED_TRACE(c.reference);
        const std::vector<uint8_t> expected = ReadBytes(MediaPath(c.reference));
        uint8_t* out = nullptr;
        INT32 line = 0;
        ASSERT_EQ(image_->ConvertImage(canvas.data(), 400, 100, 50, VQ_PIXFMT_ARGB, &out, &line,
                                       c.w, c.h, VQ_PIXFMT_ARGB),
                  0);
        ASSERT_NE(out, nullptr);
        // Rows without padding let the loop below compare both buffers byte by byte with one
        // index.
        ASSERT_EQ(line, c.w * 4);
        ASSERT_EQ(expected.size(), static_cast<size_t>(line) * c.h);
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(out[i] - expected[i]));
        // A difference of one step per byte is accepted as rounding.
        EXPECT_LE(worst, 1);
        // The output buffer is allocated by the converter and has to go back through FreeBuffer.
        EXPECT_EQ(image_->FreeBuffer(out), 0);
    }
}

// Separates two kinds of failure: a null pointer argument gives -1, while a conversion that can't
// be set up gives 0 with no buffer. Callers must therefore check the pointer as well as the
// result.
TEST_F(ImageTest, ConvertArguments) {
    uint8_t pixels[4 * 4 * 4] = {};
    uint8_t* out = nullptr;
    INT32 line = 0;
    EXPECT_EQ(
        image_->ConvertImage(nullptr, 16, 4, 4, VQ_PIXFMT_ARGB, &out, &line, 8, 8, VQ_PIXFMT_ARGB),
        -1);
    EXPECT_EQ(image_->ConvertImage(pixels, 16, 4, 4, VQ_PIXFMT_ARGB, nullptr, &line, 8, 8,
                                   VQ_PIXFMT_ARGB),
              -1);
    EXPECT_EQ(
        image_->ConvertImage(pixels, 16, 4, 4, VQ_PIXFMT_ARGB, &out, nullptr, 8, 8, VQ_PIXFMT_ARGB),
        -1);
    // Nothing can be made: the result is still 0 and the pointer stays null.
    for (auto [format, w] :
         {std::pair{-1, 8}, std::pair{100000, 8}, std::pair<int, int>{VQ_PIXFMT_ARGB, 0}}) {
        EXPECT_EQ(image_->ConvertImage(pixels, 16, 4, 4, VQ_PIXFMT_ARGB, &out, &line, w, 8, format),
                  0);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(image_->FreeBuffer(nullptr), 0);
    // ARGB to BGRA keeps the pixels, reordered.
    for (int i = 0; i < 16; ++i)
        pixels[4 * i] = 0xFF, pixels[4 * i + 1] = 10, pixels[4 * i + 2] = 20,
                   pixels[4 * i + 3] = 30;
    // Source and target sizes are equal, so only the byte order changes: FF, 10, 20, 30 becomes
    // 30, 20, 10, FF.
    ASSERT_EQ(
        image_->ConvertImage(pixels, 16, 4, 4, VQ_PIXFMT_ARGB, &out, &line, 4, 4, VQ_PIXFMT_BGRA),
        0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[3], 0xFF);
    image_->FreeBuffer(out);
}

// A height of -1 is derived from the picture's shape, so 1920x1080 at width 320 gives 180. A zero
// in either place keeps the picture's own size, and two positive numbers are taken as they are.
TEST_F(ImageTest, LoadsTheFirstPicture) {
    struct Case {
        const char* file;
        int w, h, gotW, gotH;
    };
    const Case cases[] = {
        {"wide.jpg", 320, -1, 320, 180},  {"wide.jpg", 0, 77, 1920, 1080},
        {"wide.jpg", 320, 0, 1920, 1080}, {"wide.jpg", 64, 48, 64, 48},
        {"square.png", 33, -1, 33, 32},   {"h264.h264", 176, -1, 176, 144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.w));
        VQImageInfo info{};
        // On success the return value is the height of the loaded picture, while failures are
        // negative.
        EXPECT_EQ(image_->LoadImageFile(MediaPath(c.file).c_str(), c.w, c.h, &info), c.gotH);
        EXPECT_EQ(info.width, c.gotW);
        EXPECT_EQ(info.height, c.gotH);
        // The result has three planes, with chroma rows half as wide and rounded up: width 33
        // gives 17.
        ASSERT_NE(info.planes[0], nullptr);
        EXPECT_NE(info.planes[2], nullptr);
        EXPECT_EQ(info.planes[3], nullptr);
        EXPECT_EQ(info.lineSizes[0], c.gotW);
        EXPECT_EQ(info.lineSizes[1], (c.gotW + 1) / 2);
    }
}

TEST_F(ImageTest, LoadFailuresLeaveTheRecord) {
    VQImageInfo info{};
    // A marker value, to show later that failed loads haven't written to the record.
    info.width = 1234;
    EXPECT_LT(image_->LoadImageFile(MediaPath("novideo.mp2").c_str(), 320, -1, &info), 0);
    EXPECT_LT(image_->LoadImageFile(MediaPath("absent.png").c_str(), 320, -1, &info), 0);
    EXPECT_EQ(info.width, 1234);
    EXPECT_EQ(image_->LoadImageFile(nullptr, 320, -1, &info), -1);
    EXPECT_EQ(image_->LoadImageFile(MediaPath("wide.jpg").c_str(), 320, -1, nullptr), -1);
    // A corrupted copy of a picture: an answer, no crash.
    std::vector<uint8_t> bytes = ReadBytes(MediaPath("wide.jpg"));
    // The first 200 bytes stay intact so that the file still begins like a picture. After that,
    // every 97th byte is changed and the second half is cut off.
    for (size_t i = 200; i < bytes.size(); i += 97) bytes[i] ^= 0x5A;
    bytes.resize(bytes.size() / 2);
    const std::string path = TempPath("broken.jpg");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // The result is left unchecked, since a damaged picture may either load or fail. This comes
    // last because a success would overwrite the marker.
    image_->LoadImageFile(path.c_str(), 320, -1, &info);
}

}  // namespace
