// The engine below the exports: header geometry and the handle list's
// behaviour when memory runs out.
#include <gtest/gtest.h>

#include "decoder_list.h"
#include "frame_header.h"

namespace soundcore {
namespace {

TEST(SoundcoreHeader, FrameGeometry) {
    struct Row {
        uint8_t bytes[4];
        int layer, sampleRate, channels, samples;
        size_t frameBytes;
    };
    const Row rows[] = {
        {{0xFF, 0xFD, 0xA4, 0x04}, 2, 48000, 2, 1152, 576},  // 192 kbit/s
        {{0xFF, 0xF5, 0x84, 0xC4}, 2, 24000, 1, 1152, 384},  // LSF 64 kbit/s
        {{0xFF, 0xF5, 0x82, 0x44}, 2, 22050, 2, 1152, 418},  // LSF 64 kbit/s, padded
        {{0xFF, 0xFF, 0xC2, 0x04}, 1, 44100, 2, 384, 420},   // 384 kbit/s, padded: one 4-byte slot
                                                             // more
        {{0xFF, 0xF7, 0xE8, 0xC4}, 1, 16000, 1, 384, 768},   // LSF 256 kbit/s
        {{0xFF, 0xFD, 0x00, 0x04}, 2, 44100, 2, 1152, 0},    // free format
        {{0xFF, 0xFB, 0x90, 0x44}, 3, 44100, 2, 1152, 417},  // Layer III
        {{0xFF, 0xF3, 0x90, 0xC4}, 3, 22050, 1, 576, 261},   // LSF Layer III, 80 kbit/s
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.frameBytes);
        FrameHeader h;
        ASSERT_TRUE(ParseFrameHeader(r.bytes, &h));
        EXPECT_EQ(h.layer, r.layer);
        EXPECT_EQ(h.sampleRate, r.sampleRate);
        EXPECT_EQ(h.channels, r.channels);
        EXPECT_EQ(h.samplesPerChannel, r.samples);
        EXPECT_EQ(h.frameBytes, r.frameBytes);
    }
}

TEST(SoundcoreHeader, ImpossibleHeadersAreNoFrames) {
    const uint8_t bad[][4] = {
        {0xFF, 0xF9, 0x90, 0x04},  // reserved layer
        {0xFF, 0xFD, 0xF4, 0x04},  // bit-rate index 15
        {0xFF, 0xFD, 0x9C, 0x04},  // sampling index 3
        {0xFF, 0xE5, 0x90, 0x04},  // eleven sync bits only
    };
    for (const auto& b : bad) {
        FrameHeader h;
        EXPECT_FALSE(ParseFrameHeader(b, &h));
    }
}

TEST(SoundcoreList, MemoryShortageIsAFailedCreate) {
    AudioDecoderList failing([]() -> CSoundcore* { return nullptr; });
    testing::internal::CaptureStdout();
    EXPECT_EQ(failing.Create(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "create MPEG context failure\n");
    int16_t pcm[CSoundcore::kMaxSamples];
    int32_t samples = -1, consumed = -1;
    const uint8_t data[16] = {0xFF, 0xFD, 0xA4, 0x04};
    EXPECT_EQ(failing.Decode(1, data, 16, pcm, &samples, &consumed), 0);
    EXPECT_EQ(samples, -1);

    AudioDecoderList working([]() -> CSoundcore* { return new CSoundcore; });
    EXPECT_EQ(working.Create(), 1);
    EXPECT_EQ(working.Create(), 2);
    working.Clear();
    EXPECT_EQ(working.Create(), 1);
    working.Clear();
}

}  // namespace
}  // namespace soundcore
