// The PreciseSeek setting of "Avcore.ini", read through the shared reader.
#include <gtest/gtest.h>

#include <fstream>

#include "precise_seek_setting.h"
#include "testsupport/host_root_test.h"

namespace {

using PreciseSeekSetting = testsupport::HostRootTest;

TEST_F(PreciseSeekSetting, ReadsTheKeyOfItsOwnSection) {
    struct Case {
        const char* text;
        bool on;
    };
    const Case cases[] = {
        {"", true},
        {"[Omnidemux]\nPreciseSeek=0\n", true},  // another section
        {"[MXFSplitter]\nFastOpen=0\n", true},   // no key
        {"[MXFSplitter]\nPreciseSeek=0\n", false},
        {"[MXFSplitter]\r\nPreciseSeek   =  0\r\n", false},  // blanks before "="
        {"[MXFSplitter]\nPreciseSeek=2\n", true},
        {"[MXFSplitter]\nPreciseSeek=-0\n", false},
        {"[MXFSplitter]\nPreciseSeek=x\n", false},  // no digits read as 0
        {"[MXFSplitter]\n PreciseSeek=0\n", true},  // must start the line
        {"[MXFSplitter]\nPreciseSeekX=0\nPreciseSeek=0\n", false},
        {"[MXFSplitter]\n[Other]\nPreciseSeek=0\n", true},        // section ended
        {"[MXFSplitter]\nPreciseSeek=1\nPreciseSeek=0\n", true},  // the first line wins
    };
    for (const Case& c : cases) {
        std::ofstream(root + "/Avcore.ini", std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(c.on, PreciseSeekFromFolder(root.c_str())) << c.text;
    }
    EXPECT_TRUE(PreciseSeekFromFolder("/nonexistent"));
}

}  // namespace
