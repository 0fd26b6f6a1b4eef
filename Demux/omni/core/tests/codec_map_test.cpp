// The codec map "codecid": file format and look-up by number.
#include <gtest/gtest.h>

#include <fstream>

#include "omnicore/codec_map.h"
#include "testsupport/media.h"

namespace {

// Only Data1 varies between the expected subtypes; the remaining fields are the fixed tail shared
// by FOURCC and wave format subtypes.
GUID Make(DWORD d1) { return GUID{d1, 0x0000, 0x0010, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}}; }

// Each row writes its text as the whole map file and looks up one number, which pins down how line
// ends, braces, blanks and duplicates are treated.
TEST(OmniCodecMap, FileCases) {
    struct Case {
        const char* name;
        const char* text;
        int lookup;
        GUID expected;
    } cases[] = {
        {"crlf lines", "000000FF-0000-0010-8000-00AA00389B71:86018\r\n", 86018, Make(0xFF)},
        {"last line without end", "x\n00000055-0000-0010-8000-00AA00389B71:86017", 86017,
         Make(0x55)},
        {"first of two wins",
         "00000055-0000-0010-8000-00AA00389B71:7\n00000050-0000-0010-8000-00AA00389B71:7\n", 7,
         Make(0x55)},
        {"braces read Data1 as 0", "{00000055-0000-0010-8000-00AA00389B71}:9\n", 9,
         GUID{0, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}}},
        {"blank before number", "00000055-0000-0010-8000-00AA00389B71:  12xyz\n", 12, Make(0x55)},
        {"line without colon skipped", "00000055-0000-0010-8000-00AA00389B71 13\n", 13, GUID_NULL},
        {"lone CR is no line end",
         "00000055-0000-0010-8000-00AA00389B71:14\r00000050-0000-0010-8000-00AA00389B71:15\n", 15,
         GUID_NULL},
        {"unknown number", "00000055-0000-0010-8000-00AA00389B71:1\n", 2, GUID_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each row keeps a map written by an earlier row from being read.
        const std::string folder = testsupport::FreshFolder("omni_codecmap");
        // Binary mode preserves the CR and LF bytes under test. The temporary stream closes at the
        // end of the statement, so the text is on disk before LoadMap reads it.
        std::ofstream(folder + "/codecid", std::ios::binary) << c.text;
        omni::CCodecMap map;
        // Loading succeeds even when lines are skipped as malformed.
        EXPECT_EQ(0, map.LoadMap(folder.c_str()));
        EXPECT_EQ(c.expected, map.Lookup(c.lookup));
    }
}

// A failed load is reported as -1, yet the map stays usable and simply knows no codec.
TEST(OmniCodecMap, MissingFileAnswersNullForEverything) {
    omni::CCodecMap map;
    EXPECT_EQ(-1, map.LoadMap(testsupport::FreshFolder("omni_codecmap_none").c_str()));
    EXPECT_EQ(GUID_NULL, map.Lookup(27));
}

}  // namespace
