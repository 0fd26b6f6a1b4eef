/*
 * Checks reading and writing of INI files through the private profile calls. The fixture writes
 * one sample file; tests read it by section and key, or change it and compare the whole file byte
 * for byte, so line ends, comments and order count as part of the result. Further tests cover bare
 * file names and UTF-16 files, where a write must keep the encoding.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "testsupport/host_root_test.h"
#include "win32/profile.h"
#include "win32/text.h"
#include "testsupport/bytes.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& p) { return testsupport::ReadText(p); }

// Has one key twice in different case, quoted blanks, a value that is no number and a comment
// shaped like a key; the tests depend on this order.
const char kIni[] =
    "; settings\r\n"
    "[General]\r\n"
    "  Name = Value with spaces  \r\n"
    "name=second\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Number=42\r\n"
    "Hex=0x1F\r\n"
    "Neg=-5\r\n"
    "Bad=abc\r\n"
    ";Commented=1\r\n"
    "\r\n"
    "[other]\r\n"
    "key=1\r\n";

class Profile : public testsupport::HostRootTest {
protected:
    void SetUp() override {
        HostRootTest::SetUp();
        path = root + "/settings.ini";
        // Binary mode keeps the CRLF ends, and the temporary stream closes at the end of the
        // statement, so the file is complete before a test reads it.
        std::ofstream(path, std::ios::binary) << kIni;
    }
    // Builds the result from the returned length, so NULs between list entries survive. size may
    // be at most 256, the length of out.
    std::string Get(const char* section, const char* key, const char* def = nullptr,
                    DWORD size = 256) {
        char out[256];
        DWORD n = GetPrivateProfileStringA(section, key, def, out, size, path.c_str());
        return std::string(out, n);
    }
    std::string path;
};

TEST_F(Profile, ValuesFollowWindowsRules) {
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        std::string value;
    } cases[] = {
        {"general", "NAME", nullptr, "Value with spaces"},  // case-insensitive, trimmed, first wins
        {"General", "Quoted", nullptr, "  spaced  "},       // outer quotes removed
        {"General", "missing", "dflt  ", "dflt"},           // default, trailing blanks cut
        {"General", ";Commented", "none", "none"},          // comment lines are not keys
        {"Nope", "key", nullptr, ""},
        {"OTHER", "Key", nullptr, "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.section, c.key, c.def), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(Get("General", "Name", nullptr, 5), "Valu");  // cut to size - 1

    // A null section lists the section names, each ended by NUL: 8 + 6 characters make 14, and the
    // list's extra final NUL is not counted.
    std::string sections("General\0other\0", 14);
    EXPECT_EQ(Get(nullptr, nullptr), sections);
    // Lists end in two NULs, so a size of 8 leaves 6 characters, where a single value would lose
    // only one.
    EXPECT_EQ(Get(nullptr, nullptr, nullptr, 8), std::string("Genera", 6));  // size - 2
    // A null key lists the keys in file order; both spellings of Name appear, the commented one
    // does not.
    std::string keys("Name\0name\0Quoted\0Number\0Hex\0Neg\0Bad\0", 36);
    EXPECT_EQ(Get("GENERAL", nullptr), keys);

    // Hex is read as 31 and -5 wraps to unsigned. Bad exists but is no number, so it gives 0; the
    // default 7 is for a missing key.
    struct IntCase {
        const char* key;
        UINT value;
    } ints[] = {
        {"Number", 42}, {"Hex", 31}, {"Neg", static_cast<UINT>(-5)}, {"Bad", 0}, {"Missing", 7}};
    for (const IntCase& c : ints)
        EXPECT_EQ(GetPrivateProfileIntA("General", c.key, 7, path.c_str()), c.value) << c.key;

    std::u16string wpath = win32::Utf8ToUtf16(path);
    WCHAR wide[64];
    DWORD n = GetPrivateProfileStringW(u"general", u"quoted", nullptr, wide, 64, wpath.c_str());
    EXPECT_EQ(std::u16string(wide, n), u"  spaced  ");
    EXPECT_EQ(GetPrivateProfileIntW(u"other", u"key", 0, wpath.c_str()), 1u);
    n = GetPrivateProfileSectionW(u"Other", wide, 64, wpath.c_str());
    EXPECT_EQ(std::u16string(wide, n), std::u16string(u"key=1\0", 6));
}

TEST_F(Profile, WritesKeepTheRestOfTheFile) {
    const char* f = path.c_str();
    // The match ignores case, and the line keeps the file's own spelling, Number.
    EXPECT_TRUE(WritePrivateProfileStringA("general", "NUMBER", "43", f));  // replaces the value
    EXPECT_TRUE(WritePrivateProfileStringA("General", "Added", "new", f));  // after the last key
    EXPECT_TRUE(WritePrivateProfileStringA("other", "key", nullptr, f));    // deletes the key
    EXPECT_TRUE(WritePrivateProfileStringA("Fresh", "a", "b", f));  // new section at the end
    EXPECT_TRUE(WritePrivateProfileStringA("missing", nullptr, nullptr, f));
    EXPECT_EQ(ReadAll(path),
              "; settings\r\n[General]\r\n  Name = Value with spaces  \r\nname=second\r\n"
              "Quoted=\"  spaced  \"\r\nNumber=43\r\nHex=0x1F\r\nNeg=-5\r\nBad=abc\r\n"
              ";Commented=1\r\nAdded=new\r\n\r\n[other]\r\n[Fresh]\r\na=b\r\n");
    // The section's comment and blank line go with it; the comment above its header stays.
    EXPECT_TRUE(WritePrivateProfileStringA("General", nullptr, nullptr, f));  // deletes the section
    EXPECT_EQ(ReadAll(path), "; settings\r\n[other]\r\n[Fresh]\r\na=b\r\n");
    EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", f));
    // Text that would break the file's lines is refused, the file unchanged.
    for (auto [section, key, value] :
         {std::tuple{"a\nb", "k", "v"}, std::tuple{"s", "k\r", "v"}, std::tuple{"s", "k", "v\n[x]"},
          std::tuple{"s]", "k", "v"}, std::tuple{"s", "k=j", "v"}})
        EXPECT_FALSE(WritePrivateProfileStringA(section, key, value, f)) << section << key << value;
    EXPECT_EQ(ReadAll(path), "; settings\r\n[other]\r\n[Fresh]\r\na=b\r\n");
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", (root + "/no/such/dir.ini").c_str()));
}

TEST_F(Profile, RelativeNamesLiveInTheWindowsFolder) {
    // A name without a folder goes to drive_c/windows under the root, and the new file is written
    // as UTF-8.
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v\u00e9", u"app.ini"));
    std::string file = root + "/drive_c/windows/app.ini";
    EXPECT_EQ(ReadAll(file), "[S]\r\nk=v\xC3\xA9\r\n");
    WCHAR out[16];
    DWORD n = GetPrivateProfileStringW(u"s", u"K", nullptr, out, 16, u"APP.INI");
    EXPECT_EQ(std::u16string(out, n), u"v\u00e9");
}

TEST_F(Profile, Utf16FilesStayUtf16) {
    std::u16string text = u"[S]\r\nk=\u4e2d\u6587\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        // Low byte first, matching the FF FE mark: U+4E2D becomes 2D 4E.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(Get("S", "k"), "\xE4\xB8\xAD\xE6\x96\x87");
    // Adding a key through the narrow call must leave the file in UTF-16; the old value is read
    // again below to show it survived.
    EXPECT_TRUE(WritePrivateProfileStringA("S", "j", "x", path.c_str()));
    std::string after = ReadAll(path);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(Get("S", "j"), "x");
    EXPECT_EQ(Get("S", "k"), "\xE4\xB8\xAD\xE6\x96\x87");
}

}  // namespace
