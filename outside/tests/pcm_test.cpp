// Decoded audio of every FFmpeg layout to 16-bit PCM, and channel peaks.
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "pcm_convert.h"

namespace {

using outside_decoders::AudioPlanes;
using outside_decoders::ChannelPeaksDb;
using outside_decoders::ConvertToS16;
using outside_decoders::SamplesInPlane;

// Copies the values' in-memory representation, in the machine's own byte order, so a table row can
// state samples as numbers and still hand over raw plane bytes.
template <typename T>
std::vector<uint8_t> Bytes(std::initializer_list<T> values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// Unsigned 8-bit is centred on 0x80 and scaled by 256: 0xFF gives 127 * 256 = 32512. 32-bit keeps
// its upper half, so -0x10000 gives -1. Float scales by 32768: 0.00002 becomes about 0.66 and
// rounds to 1, while 2.0 clips to 32767.
TEST(PcmConvert, EveryLayoutGivesInterleavedSixteenBits) {
    struct Case {
        const char* name;
        int format;
        std::vector<std::vector<uint8_t>> planes;  // one, or one per channel
        int samples;
        std::vector<int16_t> expected;  // two channels, interleaved
    } const cases[] = {
        {"u8", AV_SAMPLE_FMT_U8, {{0x80, 0xFF, 0x00, 0x81}}, 2, {0, 32512, -32768, 256}},
        {"s16 planar",
         AV_SAMPLE_FMT_S16P,
         {Bytes<int16_t>({1, 2}), Bytes<int16_t>({-1, -2})},
         2,
         {1, -1, 2, -2}},
        {"s32",
         AV_SAMPLE_FMT_S32,
         {Bytes<int32_t>({0x7FFFFFFF, -0x10000, 0x10000, 0})},
         2,
         {32767, -1, 1, 0}},
        // Float rounds to nearest and clips at full scale.
        {"float planar",
         AV_SAMPLE_FMT_FLTP,
         {Bytes<float>({0.5f, 2.0f}), Bytes<float>({-1.0f, 0.00002f})},
         2,
         {16384, -32768, 32767, 1}},
        {"double",
         AV_SAMPLE_FMT_DBL,
         {Bytes<double>({-0.25, 0.25, -3.0, 0.0})},
         2,
         {-8192, 8192, -32768, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Interleaved formats fill only the first slot; the rest stay null. The pointers borrow
        // from the case's vectors.
        const uint8_t* planes[8] = {};
        for (size_t i = 0; i < c.planes.size(); ++i) planes[i] = c.planes[i].data();
        std::vector<int16_t> out;
        ASSERT_TRUE(ConvertToS16(AudioPlanes{c.format, 2, c.samples, planes}, 0, &out));
        EXPECT_EQ(c.expected, out);
        // Skipping one sample per channel keeps the tail.
        out.clear();
        ASSERT_TRUE(ConvertToS16(AudioPlanes{c.format, 2, c.samples, planes}, 1, &out));
        // The skip counts samples per channel, so one skipped sample drops two interleaved values.
        EXPECT_EQ(std::vector<int16_t>(c.expected.begin() + 2, c.expected.end()), out);
    }
    // With all planes null, the refusal must come from the format, before a sample is read.
    const uint8_t* none[8] = {};
    std::vector<int16_t> out;
    EXPECT_FALSE(ConvertToS16(AudioPlanes{AV_SAMPLE_FMT_S64, 2, 1, none}, 0, &out));
}

TEST(PcmConvert, SamplesFollowTheFirstPlane) {
    // Planar: 4096 / 4 bytes. Interleaved floats share the plane between two channels: 4096 / 8.
    EXPECT_EQ(1024, SamplesInPlane(AV_SAMPLE_FMT_FLTP, 2, 4096));
    EXPECT_EQ(512, SamplesInPlane(AV_SAMPLE_FMT_FLT, 2, 4096));
    EXPECT_EQ(-1, SamplesInPlane(AV_SAMPLE_FMT_S64, 2, 4096));
    EXPECT_EQ(-1, SamplesInPlane(AV_SAMPLE_FMT_S16, 0, 4096));
}

TEST(PcmConvert, PeaksInDecibels) {
    // Three stereo frames: the first channel peaks at full scale, the second is silent and reports
    // the -100 floor.
    const std::vector<int16_t> pcm = {32767, 0, -16384, 0, 100, 0};
    int levels[8] = {};
    ChannelPeaksDb(pcm.data(), 3, 2, levels, 8);
    EXPECT_EQ(0, levels[0]);
    EXPECT_EQ(-100, levels[1]);
    // Half of full scale: 20 * log10(0.5) is about -6.02, reported as -6.
    const std::vector<int16_t> half = {16384};
    ChannelPeaksDb(half.data(), 1, 1, levels, 8);
    EXPECT_EQ(-6, levels[0]);
}

}  // namespace
