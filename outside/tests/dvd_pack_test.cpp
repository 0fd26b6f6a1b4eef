// DVD packs taken apart for the decoders: the stream bytes of video,
// AC-3 and MPEG audio packets; cut, padded and mislabelled packs answer
// false without reading past the pack.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dvd_pack.h"

namespace {

using outside_decoders::DvdPackPayload;

// A 2048-byte pack: pack header, then a PES packet of `id` (with a
// sub-stream byte for private stream 1) carrying `payload` bytes of 0x5A,
// then padding.
std::vector<uint8_t> Pack(uint8_t id, int substream, size_t payload, bool systemHeader = false) {
    std::vector<uint8_t> p = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
    if (systemHeader) {
        p.insert(p.end(), {0, 0, 1, 0xBB, 0, 6, 0, 0, 0, 0, 0, 0});
    }
    size_t sub = substream < 0 ? 0 : substream >= 0x80 ? 4 : 1;
    size_t length = 3 + 5 + sub + payload;
    p.insert(p.end(),
             {0, 0, 1, id, uint8_t(length >> 8), uint8_t(length), 0x81, 0x80, 5, 0x21, 0, 1, 0, 1});
    if (sub) {
        p.push_back(uint8_t(substream));
        p.insert(p.end(), sub - 1, 0);
    }
    p.insert(p.end(), payload, 0x5A);
    size_t rest = 2048 - p.size();
    p.insert(p.end(), {0, 0, 1, 0xBE, uint8_t((rest - 6) >> 8), uint8_t(rest - 6)});
    p.resize(2048, 0xFF);
    return p;
}

}  // namespace

TEST(DvdPack, StreamBytesOfEachKind) {
    struct Case {
        uint8_t id;
        int substream;
        bool systemHeader;
    } cases[] = {{0xE0, -1, false},   {0xE0, -1, true},  {0xBD, 0x80, false},
                 {0xBD, 0x81, false}, {0xC0, -1, false}, {0xBD, 0x21, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> p = Pack(c.id, c.substream, 1500, c.systemHeader);
        const uint8_t* payload = nullptr;
        size_t size = 0;
        ASSERT_TRUE(DvdPackPayload(p.data(), p.size(), &payload, &size)) << int(c.id);
        EXPECT_EQ(size, 1500u);
        EXPECT_EQ(payload[0], 0x5A);
        EXPECT_EQ(payload[size - 1], 0x5A);
    }
}

TEST(DvdPack, BadPacksAnswerFalseInsideTheBuffer) {
    const uint8_t* payload = nullptr;
    size_t size = 0;
    std::vector<uint8_t> good = Pack(0xE0, -1, 1500);
    // Every cut of the buffer stays inside it.
    for (size_t n = 0; n < 40; ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        EXPECT_FALSE(DvdPackPayload(cut.data(), cut.size(), &payload, &size)) << n;
    }
    std::vector<uint8_t> longPes = good;
    longPes[18] = 0xFF;  // PES length beyond the pack
    EXPECT_FALSE(DvdPackPayload(longPes.data(), longPes.size(), &payload, &size));
    std::vector<uint8_t> longHeader = Pack(0xE0, -1, 100);
    longHeader[22] = 0xFF;  // header data beyond the packet
    EXPECT_FALSE(DvdPackPayload(longHeader.data(), longHeader.size(), &payload, &size));
    std::vector<uint8_t> noPack = good;
    noPack[3] = 0xB9;
    EXPECT_FALSE(DvdPackPayload(noPack.data(), noPack.size(), &payload, &size));
    std::vector<uint8_t> unknownSub = Pack(0xBD, 0x60, 100);
    EXPECT_FALSE(DvdPackPayload(unknownSub.data(), unknownSub.size(), &payload, &size));
    std::vector<uint8_t> navOnly = Pack(0xBF, -1, 100);
    EXPECT_FALSE(DvdPackPayload(navOnly.data(), navOnly.size(), &payload, &size));
    // Bit flips anywhere: an answer inside the pack or none.
    for (size_t i = 0; i < 64; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> flipped = good;
            flipped[i] ^= uint8_t(1 << bit);
            if (DvdPackPayload(flipped.data(), flipped.size(), &payload, &size)) {
                EXPECT_GE(payload, flipped.data());
                EXPECT_LE(payload + size, flipped.data() + flipped.size());
            }
        }
    }
}
