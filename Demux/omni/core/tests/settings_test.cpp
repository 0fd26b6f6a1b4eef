// The demultiplexer's settings and its dump files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "omnicore/dump_file.h"
#include "omnicore/omni_settings.h"
#include "testsupport/media.h"

namespace {

// Each call works in its own fresh folder, so a file written by one case is not read by the next.
omni::OmniSettings Read(const std::string& text) {
    const std::string folder = testsupport::FreshFolder("omni_settings");
    // An empty text writes no file at all, which is how the missing-file case is made. Binary mode
    // keeps CR LF pairs as they are, and the temporary stream closes at the end of the statement,
    // before the settings are read.
    if (!text.empty()) std::ofstream(folder + "/Avcore.ini", std::ios::binary) << text;
    omni::OmniSettings s;
    omni::ReadOmniSettings(folder.c_str(), &s);
    return s;
}

TEST(OmniSettings, IniCases) {
    {
        SCOPED_TRACE("no file");
        const omni::OmniSettings s = Read("");
        EXPECT_EQ(0, s.programIndex);
        EXPECT_EQ(30000, s.udpTimeout);
        EXPECT_EQ(90, s.listCountWarning);
        EXPECT_EQ(286720, s.udpFifoSize);
        EXPECT_STREQ("", s.localAddr);
    }
    {
        SCOPED_TRACE("out-of-range values, CR LF lines");
        const omni::OmniSettings s =
            Read("[Omnidemux]\r\nUDPTimeout=0\r\nProgramIndex=-3\r\nStableTime = 500\r\n");
        // UDPTimeout=0 and ProgramIndex=-3 fall back to 30000 and 0, while StableTime shows that
        // blanks around the equals sign are accepted.
        EXPECT_EQ(30000, s.udpTimeout);
        EXPECT_EQ(0, s.programIndex);
        EXPECT_EQ(500, s.stableTime);
    }
    {
        SCOPED_TRACE("a key of a later section counts; text values lose the CR");
        const omni::OmniSettings s = Read(
            "[Omnidemux]\r\nProgramIndex=2\r\n[Other]\r\nLocalAddr=10.0.0.7\r\n"
            "[General]\r\nTempFolder=/tmp/omni\r\n");
        EXPECT_EQ(2, s.programIndex);
        EXPECT_STREQ("10.0.0.7", s.localAddr);
        // The folder gains a closing slash, so file names can be appended to it directly.
        EXPECT_STREQ("/tmp/omni/", s.tempFolder);
    }
    {
        SCOPED_TRACE("backup address without program number");
        const omni::OmniSettings s = Read("[Omnidemux]\nBackupAddr=udp://1.2.3.4:5\n");
        EXPECT_STREQ("udp://1.2.3.4:5", s.backupAddr);
        EXPECT_FALSE(s.hasBackupProgNum);
    }
    {
        SCOPED_TRACE("leading blank or other case is not the key");
        const omni::OmniSettings s =
            Read("[Omnidemux]\n UDPTimeout=5\nudptimeout=6\nPTSAddExtra=300\n");
        EXPECT_EQ(30000, s.udpTimeout);
        // PTSAddExtra lands in a module-wide value, not in the returned settings, so it outlives
        // this read.
        EXPECT_EQ(300, omni::g_ptsAddExtra.load());
    }
    Read("");  // the module-wide value back to its default
}

// The dump rule: a file above 100 MB is emptied before the next line.
TEST(OmniDump, HundredMegabyteRule) {
    for (long long size : {omni::kDumpFileLimit, omni::kDumpFileLimit + 1}) {
        SCOPED_TRACE(size);
        const std::string path = testsupport::TempPath("omni_dump.log");
        { std::ofstream f(path, std::ios::binary | std::ios::trunc); }
        ASSERT_EQ(0, truncate(path.c_str(), size));  // sparse
        omni::WriteDumpLine(path.c_str(), "line\n");
        struct stat st {};
        ASSERT_EQ(0, stat(path.c_str(), &st));
        // At exactly the limit the five bytes of the line are appended, giving size + 5. One byte
        // more and the file is emptied first, leaving 5.
        EXPECT_EQ(size > omni::kDumpFileLimit ? 5 : size + 5, st.st_size);
    }
    const std::string line = omni::FormatDumpLine("udp://x", 0, 1, -5);
    EXPECT_NE(std::string::npos,
              line.find(",File udp://x,video is 0,Audio is 1,Omnidemux internal error is -5!\n"));
    EXPECT_NE(std::string::npos, omni::LevelFileName("/t/").find("/t/0_"));
}

}  // namespace
