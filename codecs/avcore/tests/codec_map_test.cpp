/*
 * Checks the text file that maps a media subtype GUID to a codec number, one "GUID:number" per
 * line. The line tests call ParseCodecMapLine directly with a text and its length. The file tests
 * write a file named tesselcodec into a folder of their own, then let CCodecMap load it and look
 * subtypes up. A lookup that finds nothing gives 0, and a list that is still empty is loaded again
 * at the next lookup.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec_map.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"

namespace {

using avcore::CCodecMap;
using avcore::CodecMapEntry;
using avcore::ParseCodecMapLine;

// {E06D8026-DB46-11CF-B4D1-00805F6CBBEA}
const GUID kMpeg2 = {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
// The first field holds the characters H264 in little-endian order: 0x48, 0x32, 0x36, 0x34.
const GUID kH264 = {0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct LineCase {
    const char* text;
    bool ok;
    GUID subtype;
    INT32 codec;
};

TEST(CodecMapLine, ParsesGuidAndNumber) {
    // Letter case and stray spaces do not matter, and the number ends at the first character that
    // is not a digit, so "  -7xyz" gives -7.
    const LineCase cases[] = {
        {"E06D8026-DB46-11CF-B4D1-00805F6CBBEA:2", true, kMpeg2, 2},
        {"e06d8026-db46-11cf-b4d1-00805f6cbbea:2", true, kMpeg2, 2},
        {" E06D8026- DB46-11CF-B4D1-00805F6CBBEA:  -7xyz", true, kMpeg2, -7},
        {"34363248-0000-0010-8000-00AA00389B71:27", true, kH264, 27},
        {"no colon here", false, {}, 0},
        {"E06D8026-DB46-11CF:2", false, {}, 0},                      // too few groups
        {"E06D8026DB4611CFB4D100805F6CBBEA:2-1-1-1", false, {}, 0},  // hyphens after the colon only
        {"", false, {}, 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.text);
        CodecMapEntry entry{};
        ASSERT_EQ(ParseCodecMapLine(c.text, std::strlen(c.text), &entry), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(entry.subtype, c.subtype);
        EXPECT_EQ(entry.codec, c.codec);
    }
}

TEST(CodecMapLine, StopsAtTheGivenLength) {
    // The bytes after the length (a colon and more) must not be read as the line.
    const char text[] = "E06D8026-DB46-11CF-B4D1-00805F6CBBEA:2";
    CodecMapEntry entry{};
    // The GUID text is 36 characters long, so length 36 leaves out the colon and the line is
    // refused. Length 37 takes in the colon but not the 2 after it, and an empty number reads as
    // 0.
    EXPECT_FALSE(ParseCodecMapLine(text, 36, &entry));
    ASSERT_TRUE(ParseCodecMapLine(text, 37, &entry));
    EXPECT_EQ(entry.codec, 0);
}

class CodecMapFile : public ::testing::Test {
protected:
    std::string folder_;
    void SetUp() override {
        // The folder is named after the running test, so no test sees another's file. The closing
        // slash is needed because Write appends the file name directly.
        folder_ = testsupport::FreshFolder(
                      std::string("map_") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "/";
    }
    void Write(const std::string& bytes) {
        testsupport::WriteBytes(folder_ + "tesselcodec", bytes);
    }
};

TEST_F(CodecMapFile, LineEndsBlankLinesAndRepeats) {
    const char* texts[] = {
        "E06D8026-DB46-11CF-B4D1-00805F6CBBEA:2\n34363248-0000-0010-8000-00AA00389B71:27\n",
        "E06D8026-DB46-11CF-B4D1-00805F6CBBEA:2\r\n\r\n34363248-0000-0010-8000-00AA00389B71:27",
        ("E06D8026-DB46-11CF-B4D1-00805F6CBBEA:2\n\nE06D8026-DB46-11CF-B4D1-00805F6CBBEA:9\n"
         "34363248-0000-0010-8000-00AA00389B71:27\r\n"),
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Write(text);
        CCodecMap map(folder_.c_str());
        ASSERT_EQ(map.Load(), 0);
        EXPECT_EQ(map.Lookup(kMpeg2), 2);  // the first entry wins
        EXPECT_EQ(map.Lookup(kH264), 27);
        EXPECT_EQ(map.Lookup(GUID{}), 0);
    }
}

TEST_F(CodecMapFile, MissingFileIsReadAgainAtEachLookup) {
    CCodecMap map(folder_.c_str());
    EXPECT_EQ(map.Load(), -1);
    EXPECT_EQ(map.Lookup(kMpeg2), 0);
    Write("E06D8026-DB46-11CF-B4D1-00805F6CBBEA:2\n");
    EXPECT_EQ(map.Lookup(kMpeg2), 2);
    // Once filled, the list is kept even when the file changes.
    Write("E06D8026-DB46-11CF-B4D1-00805F6CBBEA:5\n");
    EXPECT_EQ(map.Lookup(kMpeg2), 2);
    EXPECT_EQ(map.Size(), 1u);
}

TEST_F(CodecMapFile, GarbageLinesAreSkipped) {
    // The length 13 covers both garbage lines, 7 bytes and 6 bytes with their line feeds.
    std::string text("\xff\xfe:::-\n----:\n", 13);
    text.append("E06D8026-DB46-11CF-B4D1-00805F6CBBEA:2\r\r\n:");
    Write(text);
    CCodecMap map(folder_.c_str());
    ASSERT_EQ(map.Load(), 0);
    EXPECT_EQ(map.Lookup(kMpeg2), 2);  // a CR before CR LF belongs to the number's tail
}

}  // namespace
