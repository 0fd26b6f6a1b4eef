// Damaged input: bit flips and truncations of real streams and plain noise
// must give results, never crashes, over-reads or endless loops.
#include <gtest/gtest.h>

#include <random>

#include "media_util.h"

namespace soundcore_test {
namespace {

// Decodes data the way a caller would: drop what the decoder consumed, and on
// "no frame" drop what it says can go, or stop.
void DecodeDamaged(const std::vector<uint8_t>& data) {
    Handle h;
    SHORT pcm[SOUNDCORE_MAX_FRAME_SAMPLES];
    size_t at = 0;
    for (size_t calls = 0; at < data.size(); ++calls) {
        ASSERT_LE(calls, data.size()) << "no progress";
        LONG samples = 0, used = 0;
        const LONG rc =
            DecodeOneFrame(h, data.data() + at, LONG(data.size() - at), pcm, &samples, &used);
        ASSERT_GE(rc, 0);
        ASSERT_LE(rc, 2);
        ASSERT_GE(used, 0);
        ASSERT_LE(size_t(used), data.size() - at);
        if (rc != SOUNDCORE_NO_FRAME) {
            ASSERT_GE(samples, 0);
            ASSERT_LE(samples, SOUNDCORE_MAX_FRAME_SAMPLES);
            ASSERT_GT(used, 0);
        } else if (used == 0) {
            break;
        }
        at += size_t(used);
    }
}

TEST(SoundcoreCorruption, BitFlipsAndTruncationsOfRealStreams) {
    const char* files[] = {"tl_48000_j_crc0.mp2", "tl_24000_d_crc1.mp2", "ff_44100_1.mp2",
                           "l1_32000_j_crc0.mp1", "l1_16000_s_crc1.mp1", "tl_free.mp2",
                           "l1_free.mp1"};
    std::mt19937 rng(20261217);
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> clean = ReadBytes(MediaPath(file));
        ASSERT_FALSE(clean.empty());
        for (int round = 0; round < 40; ++round) {
            std::vector<uint8_t> data = clean;
            const int flips = std::uniform_int_distribution<int>(1, 200)(rng);
            for (int i = 0; i < flips; ++i) {
                const size_t bit =
                    std::uniform_int_distribution<size_t>(0, data.size() * 8 - 1)(rng);
                data[bit / 8] ^= uint8_t(1u << (bit % 8));
            }
            if (round % 4 == 0)
                data.resize(std::uniform_int_distribution<size_t>(0, data.size())(rng));
            DecodeDamaged(data);
        }
    }
}

TEST(SoundcoreCorruption, NoiseAndSyncFloods) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> data(std::uniform_int_distribution<size_t>(0, 20000)(rng));
        for (uint8_t& b : data) b = uint8_t(rng());
        // Plenty of false sync words.
        for (size_t i = 0; i + 1 < data.size(); i += 37) {
            data[i] = 0xFF;
            data[i + 1] |= 0xF0;
        }
        DecodeDamaged(data);
    }
    DecodeDamaged(std::vector<uint8_t>(5000, 0xFF));
}

}  // namespace
}  // namespace soundcore_test
