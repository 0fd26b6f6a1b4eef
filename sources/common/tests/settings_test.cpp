// The settings reader: values, sections, reach and lines.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sourcecommon/settings_reader.h"
#include "testsupport/host_root_test.h"

namespace {

// Checks the settings reader against small Avcore.ini files written into the test's root
// directory. Each test writes the whole file with Write and looks keys up through Read, which
// opens the section, reads one integer and frees the holder even when opening failed. Read answers
// the code of the first step that failed, so one call tells a missing file, section and key apart.
// The string test opens its holder itself, since it reads several values from it.
class Settings : public testsupport::HostRootTest {
protected:
    void Write(const std::string& text) {
        // Binary mode keeps \r\n and \n as given. The temporary stream closes at the end of the
        // statement, so the text is on disk before a reader opens it.
        std::ofstream(root + "/Avcore.ini", std::ios::binary) << text;
    }
    int Read(const char* section, SettingsReach reach, const char* key, int* value) {
        SettingsHolder h;
        int r = OpenSettings(&h, root.c_str(), section, reach);
        if (r == SETTINGS_OK) r = GetInt(&h, key, value);
        FreeSettings(&h);
        return r;
    }
};

// A key must start its line and match whole and in case, with spaces allowed before the equals
// sign. Digits are read up to the first other character, and numbers out of range stop at the
// limits of int.
TEST_F(Settings, IntegerValues) {
    struct Case {
        const char* line;
        int result;
        int value;
    } cases[] = {
        {"BufferSize = 20000\n", SETTINGS_OK, 20000},
        {"BufferSize=-5\n", SETTINGS_OK, -5},
        {"BufferSize=12ab\n", SETTINGS_OK, 12},
        {"BufferSize=\n", SETTINGS_OK, 0},
        {"BufferSize   =   7", SETTINGS_OK, 7},
        {"BufferSize=99999999999\n", SETTINGS_OK, 2147483647},
        {"BufferSize=-99999999999\n", SETTINGS_OK, -2147483647 - 1},
        {" BufferSize=1\n", SETTINGS_NO_KEY, 111},
        {"buffersize=1\n", SETTINGS_NO_KEY, 111},
        {"BufferSizeX=1\n", SETTINGS_NO_KEY, 111},
        {"BufferSize 1\n", SETTINGS_NO_KEY, 111},
    };
    for (const auto& c : cases) {
        Write(std::string("[Webfetch]\r\n") + c.line + "\nOther=1\n");
        // 111 is a marker: it must survive when the key is not found.
        int value = 111;
        EXPECT_EQ(c.result, Read("Webfetch", SettingsReach::NextSection, "BufferSize", &value))
            << c.line;
        EXPECT_EQ(c.value, value) << c.line;
    }
}

TEST_F(Settings, FileAndSectionFailures) {
    int value = 0;
    EXPECT_EQ(SETTINGS_NO_FILE, Read("Webfetch", SettingsReach::NextSection, "BufferSize", &value));
    Write("");
    // An empty file answers like a missing one.
    EXPECT_EQ(SETTINGS_NO_FILE, Read("Webfetch", SettingsReach::NextSection, "BufferSize", &value));
    Write("[Other]\nBufferSize=3\n");
    EXPECT_EQ(SETTINGS_NO_SECTION,
              Read("Webfetch", SettingsReach::NextSection, "BufferSize", &value));
    // The fallback 5 comes back although another section holds BufferSize=3.
    EXPECT_EQ(
        5, ReadSettingInt(root.c_str(), "Webfetch", SettingsReach::NextSection, "BufferSize", 5));
}

TEST_F(Settings, ReachOfTheSection) {
    Write("[Packetdemux]\nA=1\n[Later]\nB=2\n");
    int value = 0;
    // B stands under [Later], so a search that ends at the next section misses it, while EndOfText
    // reads on across the header.
    EXPECT_EQ(SETTINGS_NO_KEY, Read("Packetdemux", SettingsReach::NextSection, "B", &value));
    EXPECT_EQ(SETTINGS_OK, Read("Packetdemux", SettingsReach::EndOfText, "B", &value));
    EXPECT_EQ(2, value);
}

TEST_F(Settings, LongLinesSplitAfter255Bytes) {
    // Byte 256 of the long line begins the next line.
    std::string line(255, 'x');
    // The 255 x bytes fill one line, so Key starts the next and is found although no line feed
    // precedes it.
    Write("[Webfetch]\n" + line + "Key=9 and more text\nEnd=1\n");
    int value = 0;
    EXPECT_EQ(SETTINGS_OK, Read("Webfetch", SettingsReach::NextSection, "Key", &value));
    EXPECT_EQ(9, value);
    // A line feed at byte 256 still belongs to the line.
    Write("[Webfetch]\n" + std::string(255, 'y') + "\nKey=4\n");
    EXPECT_EQ(SETTINGS_OK, Read("Webfetch", SettingsReach::NextSection, "Key", &value));
    EXPECT_EQ(4, value);
}

TEST_F(Settings, Strings) {
    Write("[Omnidemux]\nName=abc\r\nCut=0123456789\n");
    SettingsHolder h;
    ASSERT_EQ(SETTINGS_OK, OpenSettings(&h, root.c_str(), "Omnidemux", SettingsReach::EndOfText,
                                        SettingsAccess::RuntimeFile));
    char wide[8];
    // The 5 bytes of "abc\r\n" are fewer than 7, so the line feed is dropped; the carriage return
    // stays.
    EXPECT_EQ(SETTINGS_OK, GetString(&h, "Name", wide, sizeof wide));
    EXPECT_STREQ("abc\r", wide);
    char buffer[6];  // "abc\r\n" is not shorter than 5 bytes: cut, line feed kept
    EXPECT_EQ(SETTINGS_OK, GetString(&h, "Name", buffer, sizeof buffer));
    EXPECT_STREQ("abc\r\n", buffer);
    EXPECT_EQ(SETTINGS_OK, GetString(&h, "Cut", buffer, sizeof buffer));
    // Five characters and the terminator fill the 6 bytes.
    EXPECT_STREQ("01234", buffer);
    EXPECT_EQ(SETTINGS_NO_KEY, GetString(&h, "None", buffer, sizeof buffer));
    FreeSettings(&h);
}

}  // namespace
