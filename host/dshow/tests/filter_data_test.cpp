// The stored filter data: round trip and refusal of damaged blocks.
#include <gtest/gtest.h>

#include "dshow/guids.h"
#include "filter_data.h"

namespace {

using dshow_rt::DecodeFilterData;
using dshow_rt::EncodeFilterData;
using dshow_rt::FilterData;

// The second entry has no subtype pointer, to show how a missing one is stored.
const REGPINTYPES kTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}, {&MEDIATYPE_Audio, nullptr}};
const REGPINMEDIUM kMedium = {MEDIATYPE_Stream, 5, 6};
// The second pin uses only the first entry of kTypes and has no mediums, so the block mixes filled
// and empty lists.
const REGFILTERPINS2 kPins2[] = {
    {REG_PINFLAG_B_RENDERER, 1, 2, kTypes, 1, &kMedium, &MEDIATYPE_Text},
    {REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY, 0, 1, kTypes, 0, nullptr, nullptr},
};

// The well-formed version 2 block from which the round trip and the damage tests both start.
std::vector<BYTE> Encoded() {
    REGFILTER2 rf{};
    rf.dwVersion = 2;
    rf.dwMerit = 0x600010;
    rf.cPins2 = 2;
    rf.rgPins2 = kPins2;
    std::vector<BYTE> bytes;
    EXPECT_TRUE(EncodeFilterData(rf, &bytes));
    return bytes;
}

TEST(FilterData, RoundTripsVersionTwo) {
    // Put together byte by byte, so the check fixes the stored order as low byte first, whatever
    // the host's own order: 10 00 60 00 in hex.
    const std::vector<BYTE> bytes = Encoded();
    // The merit sits at offset 4.
    EXPECT_EQ(bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24), 0x600010);
    FilterData f;
    ASSERT_TRUE(DecodeFilterData(bytes.data(), bytes.size(), &f));
    EXPECT_EQ(f.merit, 0x600010u);
    ASSERT_EQ(f.pins.size(), 2u);
    EXPECT_EQ(f.pins[0].flags, DWORD{REG_PINFLAG_B_RENDERER});
    EXPECT_EQ(f.pins[0].instances, 1u);
    EXPECT_EQ(f.pins[0].category, MEDIATYPE_Text);
    // Types form a flat list of major type and subtype in turn, so two entries make four GUIDs and
    // the subtypes sit at odd indexes.
    ASSERT_EQ(f.pins[0].types.size(), 4u);
    EXPECT_EQ(f.pins[0].types[1], MEDIASUBTYPE_RGB24);
    EXPECT_EQ(f.pins[0].types[3], GUID_NULL);  // a missing subtype pointer
    ASSERT_EQ(f.pins[0].mediums.size(), 1u);
    EXPECT_EQ(f.pins[0].mediums[0].dw2, 6u);
    EXPECT_EQ(f.pins[1].flags, DWORD{REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY});
}

TEST(FilterData, VersionOnePinsTakeTheirFlagsFromTheSetupRecord) {
    // The four booleans become flag bits. Here the first and third are set, which gives the
    // renderer and zero flags checked below.
    const REGFILTERPINS pins[] = {{u"In", TRUE, FALSE, TRUE, FALSE, nullptr, nullptr, 1, kTypes}};
    REGFILTER2 rf{};
    rf.dwVersion = 1;
    rf.dwMerit = 0x200000;
    rf.cPins = 1;
    rf.rgPins = pins;
    std::vector<BYTE> bytes;
    ASSERT_TRUE(EncodeFilterData(rf, &bytes));
    FilterData f;
    ASSERT_TRUE(DecodeFilterData(bytes.data(), bytes.size(), &f));
    ASSERT_EQ(f.pins.size(), 1u);
    EXPECT_EQ(f.pins[0].flags, DWORD{REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_ZERO});
    rf.dwVersion = 3;
    // The same record encoded under version 1, so the version alone causes the refusal.
    EXPECT_FALSE(EncodeFilterData(rf, &bytes));
}

TEST(FilterData, EveryTruncationAndHugeCountIsRefused) {
    const std::vector<BYTE> bytes = Encoded();
    FilterData f;
    // Stops one short of the full size, the only length that must decode.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(DecodeFilterData(bytes.data(), n, &f)) << n;
    struct Patch {
        size_t offset;
        BYTE value;
    } patches[] = {{8, 0xFF}, {11, 0x7F}, {16 + 8, 0xFF}, {16 + 12, 0xFF}};
    for (const Patch& p : patches) {
        // A fresh copy for each patch, so that a refusal comes from that one byte and not from an
        // earlier patch.
        std::vector<BYTE> bad = bytes;
        bad[p.offset] = p.value;
        EXPECT_FALSE(DecodeFilterData(bad.data(), bad.size(), &f)) << p.offset;
    }
}

TEST(FilterData, TypeMatchingTreatsNullAsWildcard) {
    const GUID videoAny[2] = {MEDIATYPE_Video, GUID_NULL};
    const GUID videoRgb[2] = {MEDIATYPE_Video, MEDIASUBTYPE_RGB24};
    const GUID audioPcm[2] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    const GUID anyAny[2] = {GUID_NULL, GUID_NULL};
    EXPECT_TRUE(dshow_rt::TypesMatch(videoAny, videoRgb, false));
    EXPECT_TRUE(dshow_rt::TypesMatch(videoRgb, videoAny, false));
    // With the last argument true, a null in the second type no longer matches a given subtype,
    // although a null in the first still does, as the final check shows.
    EXPECT_FALSE(dshow_rt::TypesMatch(videoRgb, videoAny, true));
    EXPECT_FALSE(dshow_rt::TypesMatch(audioPcm, videoRgb, false));
    EXPECT_TRUE(dshow_rt::TypesMatch(anyAny, audioPcm, true));
}

}  // namespace
