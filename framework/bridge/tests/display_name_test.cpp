// Display names, URL splitting and the merit field of filter data.
#include <gtest/gtest.h>

#include "display_name.h"
#include "dshow/guids.h"
#include "moniker_items.h"
#include "source_lookup.h"

namespace {

using hostbridge::CategoryOf;
using hostbridge::MonikerKind;
using hostbridge::ParseDisplayName;

// Two different GUIDs, so that a test can tell which of the two in a display name was picked. kA
// is the category in each row that has one.
RAVO_DEFINE_GUID(kA, 0x083863F1, 0x70DE, 0x11D0, 0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
RAVO_DEFINE_GUID(kB, 0xD990EE14, 0x776C, 0x4723, 0xBE, 0x46, 0x3D, 0xA2, 0xF5, 0x6F, 0x10, 0xB9);

// Software and class manager names hold the category in their first GUID, DMO names in the second.
// With a missing or cut-off GUID the kind is still recognised but there is no category.
TEST(DisplayName, EachFormNamesItsCategory) {
    struct Case {
        const char16_t* name;
        MonikerKind kind;
        bool hasCategory;
        GUID category;
    } cases[] = {
        {u"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{D990EE14-776C-4723-BE46-"
         u"3DA2F56F10B9}",
         MonikerKind::Software, true, kA},
        {u"@device:cm:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Some Device",
         MonikerKind::ClassManager, true, kA},
        {u"@device:dmo:{D990EE14-776C-4723-BE46-3DA2F56F10B9}{083863F1-70DE-11D0-BD40-"
         u"00A0C911CE86}",
         MonikerKind::Dmo, true, kA},
        {u"@device:dmo:{D990EE14-776C-4723-BE46-3DA2F56F10B9}", MonikerKind::Dmo, false, GUID_NULL},
        {u"@device:sw:{083863F1-70DE-11D0-BD40", MonikerKind::Software, false, GUID_NULL},
        {u"@device:pnp:\\\\?\\usb", MonikerKind::Other, false, GUID_NULL},
        {u"", MonikerKind::Other, false, GUID_NULL},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseDisplayName(c.name);
        EXPECT_EQ(parsed.kind, c.kind);
        // Reset for every row, so that a row without a category also checks that no partial GUID
        // was left behind.
        GUID category = GUID_NULL;
        EXPECT_EQ(CategoryOf(parsed, &category), c.hasCategory);
        EXPECT_EQ(category, c.category);
    }
    // Index 2 is the DMO row with both GUIDs, so inserting rows above it means changing this
    // number.
    const auto dmo = ParseDisplayName(cases[2].name);
    EXPECT_EQ(dmo.first, kB);
    EXPECT_EQ(ParseDisplayName(nullptr).kind, MonikerKind::Other);
}

// Forward slashes after the colon do not make a protocol, nor does the single backslash after a
// drive letter.
TEST(SplitUrl, ProtocolNeedsTwoBackslashesAndBothAreLowerCase) {
    struct Case {
        const char16_t* url;
        const char16_t* protocol;
        const char16_t* extension;
    } cases[] = {
        {u"RTSP:\\\\Host\\Clip.SDP", u"rtsp", u".sdp"},
        {u"http://host/name.MP4", u"", u".mp4"},
        {u"C:\\media\\file.avi", u"", u".avi"},
        {u"mms:\\\\server.example/stream", u"mms", u".example/stream"},
        {u"nodot", u"", u""},
    };
    for (const Case& c : cases) {
        std::u16string protocol, extension;
        hostbridge::SplitUrl(c.url, &protocol, &extension);
        EXPECT_EQ(protocol, c.protocol);
        EXPECT_EQ(extension, c.extension);
    }
}

TEST(FilterDataMerit, ShortBlocksFallBack) {
    const BYTE block[8] = {2, 0, 0, 0, 0x10, 0x00, 0x60, 0x00};
    // 0x10 from byte 4 plus 0x60 shifted by 16 from byte 6 gives 0x600010. The bytes before offset
    // 4 play no part.
    EXPECT_EQ(hostbridge::MeritOf(block, 8, 7), 0x600010u);
    // Every length from 0 to 7 must give the fallback 7, including those that hold part of the
    // merit.
    for (size_t n = 0; n < 8; ++n) EXPECT_EQ(hostbridge::MeritOf(block, n, 7), 7u) << n;
    EXPECT_EQ(hostbridge::MeritOf(nullptr, 8, 7), 7u);
}

}  // namespace
