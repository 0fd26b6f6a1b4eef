/*
 * Checks the narrow and wide string calls side by side: comparison, copying, searching, bounded
 * concatenation, decimal parsing and code page conversion. Many cases run from tables, and where
 * both widths share a table the narrow text is widened for the second call. Null arguments get
 * fixed answers, and the capacities of the bounded concatenations count bytes for both widths.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "ravobase/ravobase.h"
#include "win32/text.h"

namespace {

// Widens byte by byte, which is right for ASCII only. Where char is signed, a byte such as 0x80
// would turn into 0xFF80.
std::u16string Wide(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

TEST(NarrowStrings, CompareWithNullsAndUnsignedBytes) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Results are exactly -1, 0 or 1. A single null gives 1 on whichever side it stands, so the
    // result is no ordering once null is involved.
    const Case cases[] = {
        {nullptr, nullptr, 0}, {nullptr, "", 1},  {"", nullptr, 1},  {"a", "b", -1},
        {"b", "a", 1},         {"abc", "abc", 0}, {"ab", "abc", -1}, {"\x80", "a", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ravo_Strcmp(c.a, c.b), c.expected)
            << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
        // Rows with a null stop here, because the widening helper takes the length of its
        // argument; null wide strings are checked after the loop.
        if (!c.a || !c.b) continue;
        std::u16string a = Wide(c.a), b = Wide(c.b);
        // Puts the top bit of a 16-bit unit in place of the narrow 0x80. Compared as signed
        // numbers, either would sort below "a" and give -1.
        if (c.a[0] == '\x80') a.assign(1, u'\x8000');
        EXPECT_EQ(Ravo_StrcmpW(a.c_str(), b.c_str()), c.expected) << c.a << " / " << c.b;
    }
    EXPECT_EQ(Ravo_StrcmpW(nullptr, nullptr), 0);
    EXPECT_EQ(Ravo_StrcmpW(nullptr, u""), 1);
}

TEST(NarrowStrings, CopyConcatSearch) {
    char buffer[32];
    EXPECT_EQ(Ravo_Strcpy(buffer, "abc"), buffer);
    EXPECT_EQ(Ravo_Strcat(buffer, "def"), buffer);
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(Ravo_Strncat(buffer, "ghijk", 2), buffer);
    EXPECT_STREQ(buffer, "abcdefgh");
    // The count of 4 is larger than the source, so the terminator is copied as well and hides the
    // rest of the old text.
    EXPECT_EQ(Ravo_Strncpy(buffer, "xy", 4), buffer);
    EXPECT_STREQ(buffer, "xy");
    EXPECT_EQ(Ravo_Strlen("hello"), 5u);
    EXPECT_EQ(Ravo_Strlen(nullptr), 0u);
    const char* text = "one two";
    EXPECT_EQ(Ravo_Strstr(text, "two"), text + 4);
    EXPECT_EQ(Ravo_Strstr(text, "three"), nullptr);
    EXPECT_EQ(Ravo_Strncmp("abcX", "abcY", 3), 0);
    EXPECT_LT(Ravo_Strncmp("abcX", "abcY", 4), 0);
}

TEST(WideStrings, CopyConcatSearch) {
    WCHAR buffer[32];
    EXPECT_EQ(Ravo_StrcpyW(buffer, u"abc"), buffer);
    EXPECT_EQ(Ravo_StrcatW(buffer, u"d\u00e9f"), buffer);
    EXPECT_EQ(std::u16string(buffer), u"abcd\u00e9f");
    // The accented letter is one UTF-16 unit, so the text is 6 units long and "fg" later starts at
    // index 5.
    EXPECT_EQ(Ravo_StrlenW(buffer), 6u);
    EXPECT_EQ(Ravo_StrlenW(nullptr), 0u);
    EXPECT_EQ(Ravo_StrncatW(buffer, u"ghij", 2), buffer);
    EXPECT_EQ(std::u16string(buffer), u"abcd\u00e9fgh");
    EXPECT_EQ(Ravo_StrstrW(buffer, u"fg"), buffer + 5);
    EXPECT_EQ(Ravo_StrstrW(buffer, u"zz"), nullptr);
    EXPECT_EQ(Ravo_StrncpyW(buffer, u"xy", 4), buffer);
    EXPECT_EQ(std::u16string(buffer), u"xy");
    EXPECT_EQ(Ravo_StrncmpW(u"abcX", u"abcY", 3), 0);
    EXPECT_LT(Ravo_StrncmpW(u"abcX", u"abcY", 4), 0);
}

TEST(SafeConcat, NarrowCapacityInBytes) {
    struct Case {
        size_t capacity;
        bool appends;
    };
    // "abc" plus "de" plus the terminator needs 6 bytes: 6 is enough and 5 is refused. On refusal
    // the buffer must keep its old text, with nothing partly appended.
    for (Case c : {Case{6, true}, Case{5, false}, Case{100, true}, Case{0, false}}) {
        char buffer[16] = "abc";
        char* r = Ravo_SafeStrcat(buffer, c.capacity, "de");
        EXPECT_EQ(r, c.appends ? buffer : nullptr) << c.capacity;
        EXPECT_STREQ(buffer, c.appends ? "abcde" : "abc") << c.capacity;
    }
    // No terminator lies within the 4 bytes, so there is no end to append to and the call fails
    // even for an empty addition.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(Ravo_SafeStrcat(unterminated, 4, ""), nullptr);  // never reads past the capacity
    char buffer[8] = "a";
    EXPECT_EQ(Ravo_SafeStrcat(nullptr, 8, "b"), nullptr);
    EXPECT_EQ(Ravo_SafeStrcat(buffer, 8, nullptr), nullptr);
}

TEST(SafeConcat, WideCapacityInBytes) {
    struct Case {
        size_t capacity;
        bool appends;
    };
    // The joined text has 4 + 3 units and a terminator, 8 units or 16 bytes, so 15 is one byte
    // short. A capacity read as units would wrongly accept 15.
    for (Case c : {Case{16, true}, Case{15, false}, Case{64, true}}) {
        WCHAR buffer[16] = u"abcd";
        WCHAR* r = Ravo_SafeStrcatW(buffer, c.capacity, u"efg");
        EXPECT_EQ(r, c.appends ? buffer : nullptr) << c.capacity;
        EXPECT_EQ(std::u16string(buffer), c.appends ? u"abcdefg" : u"abcd") << c.capacity;
    }
    EXPECT_EQ(Ravo_SafeStrcatW(nullptr, 16, u"x"), nullptr);
    // Two units fill the whole capacity of 4 bytes and leave no place for a terminator.
    WCHAR unterminated[2] = {u'a', u'b'};
    EXPECT_EQ(Ravo_SafeStrcatW(unterminated, 4, u""), nullptr);
}

TEST(DecimalParsing, NarrowAndWide) {
    struct Case {
        const char* text;
        LONG expected;
    };
    // Parsing takes one optional sign and then digits up to the first other character, so "-12x"
    // gives -12 and "--5" gives 0. Unlike atoi, it does not skip leading blanks. Values out of
    // range are clamped: 2147483648 becomes INT_MAX, and even 30 digits must not wrap around.
    const Case cases[] = {
        {"-12x", -12},
        {"+7", 7},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"abc", 0},
        {"", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"123456789012345678901234567890", INT_MAX},
        {" 5", 0},
        {"--5", 0},
        {"0042", 42},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ravo_StrToInt(c.text), c.expected) << c.text;
        EXPECT_EQ(Ravo_WStrToInt(Wide(c.text).c_str()), c.expected) << c.text;
    }
    EXPECT_EQ(Ravo_StrToInt(nullptr), 0);
    EXPECT_EQ(Ravo_WStrToInt(nullptr), 0);
}

TEST(CodePages, AnsiIsUtf8) {
    const char* narrow = "caf\xc3\xa9";
    WCHAR wide[8] = {};
    // A length of -1 includes the terminator in the result: four letters and the terminator make 5
    // units. On the way back the accented letter takes two bytes, giving 6.
    EXPECT_EQ(Ravo_MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, 8), 5);
    EXPECT_EQ(std::u16string(wide), u"caf\u00e9");
    char back[8] = {};
    EXPECT_EQ(Ravo_WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 8, nullptr, nullptr), 6);
    EXPECT_STREQ(back, narrow);
}

}  // namespace
