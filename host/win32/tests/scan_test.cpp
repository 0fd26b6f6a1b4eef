/*
 * Checks ScanV and ScanVW, scanf-style scanners that take their output pointers as an array with a
 * count. The first three tests run tables of input through the C library's sscanf and through the
 * scanner and compare return values and outputs, so a new row needs no hand-written answer. The
 * later tests state their answers outright, as they cover Windows sizes and string widths, null
 * arguments and short pointer arrays.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "win32/text.h"

namespace {

using win32::ScanV;
using win32::ScanVW;
using win32::Widen;

struct IntRow {
    const char* text;
    const char* fmt;
};

// Integer conversions, literals and whitespace: compared with glibc sscanf.
const IntRow kIntRows[] = {
    {"12 34 56", "%d %d %d"},
    {"  -7,+8 ,9", "%d,%d ,%d"},
    {"0x1f 017 42", "%i %i %i"},
    {"ff 777 4294967295", "%x %o %u"},
    {"123456", "%2d%3d%d"},
    {"abc", "%d"},
    {"", "%d"},
    {"   ", "%d"},
    {"5", "%d %d"},
    {"5 x", "%d %d"},
    {"7 8 9", "%*d %d %n"},
    {"1-2", "%d-%d"},
    {"1 -2", "%d-%d"},
    {"10%", "%d%%"},
    {"", ""},
    {"", "abc"},
    {"xyz", "x%dz"},
    {"-", "%d"},
    {"0x", "%x"},
    {"4 5 6", "%d%n%d"},
};

// Slots start at -1 so that unwritten outputs are compared too: for "5 x" with "%d %d" both sides
// return 1 and leave the second at -1. In "7 8 9" with "%*d %d %n" the skipped 7 takes no pointer,
// so 8 lands in slot 0 and position 4 in slot 1.
TEST(Scan, IntegersMatchTheCLibrary) {
    for (const IntRow& r : kIntRows) {
        SCOPED_TRACE(std::string(r.text) + " / " + r.fmt);
        int e[3] = {-1, -1, -1};
        const int expected = std::sscanf(r.text, r.fmt, &e[0], &e[1], &e[2]);
        int g[3] = {-1, -1, -1};
        void* args[3] = {&g[0], &g[1], &g[2]};
        EXPECT_EQ(ScanV(r.text, r.fmt, args, 3), expected);
        EXPECT_EQ(g[0], e[0]);
        EXPECT_EQ(g[1], e[1]);
        EXPECT_EQ(g[2], e[2]);
        // The wide scanner reads the same text the same way.
        int w[3] = {-1, -1, -1};
        void* wargs[3] = {&w[0], &w[1], &w[2]};
        EXPECT_EQ(ScanVW(Widen(r.text).c_str(), Widen(r.fmt).c_str(), wargs, 3), expected);
        EXPECT_EQ(w[0], e[0]);
        EXPECT_EQ(w[1], e[1]);
        EXPECT_EQ(w[2], e[2]);
    }
}

struct TextRow {
    const char* text;
    const char* fmt;
};

const TextRow kTextRows[] = {
    {"hello world again", "%s %s %s"},
    {"  abcdefgh", "%3s%2s%s"},
    {"key=value;rest", "%[^=]=%[^;];%s"},
    {"aaabbbccc", "%[a]%[b-c]%s"},
    {"]x]y", "%[]x]%s"},
    {"xyz", "%c%2c%s"},
    {"a", "%2c"},
    {"123abc", "%[0-9]%[0-9]"},
    {"\xc3\xa9t\xc3\xa9 x", "%[\x80-\xff]%s"},
};

TEST(Scan, TextMatchesTheCLibrary) {
    for (const TextRow& r : kTextRows) {
        SCOPED_TRACE(std::string(r.text) + " / " + r.fmt);
        // Zero-filled buffers supply the terminator that %c does not write, and keep unreached
        // slots equal to an empty string. A piece may have at most 31 characters.
        char e[3][32] = {}, g[3][32] = {};
        const int expected = std::sscanf(r.text, r.fmt, e[0], e[1], e[2]);
        void* args[3] = {g[0], g[1], g[2]};
        EXPECT_EQ(ScanV(r.text, r.fmt, args, 3), expected);
        for (int i = 0; i < 3; ++i) EXPECT_STREQ(g[i], e[i]) << i;
    }
}

TEST(Scan, FloatsMatchTheCLibrary) {
    const char* texts[] = {"3.5 -2e3", "1e 7",    "2e+ 3",      "1e5x 2", "0x1.8p1 -0X.4",
                           ".5 6.",    "inf nan", "+1.25E-2 0", "x1"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        float ef = 0, gf = 0;
        double ed = 0, gd = 0;
        const int expected = std::sscanf(t, "%f %lf", &ef, &ed);
        void* args[2] = {&gf, &gd};
        EXPECT_EQ(ScanV(t, "%f %lf", args, 2), expected);
        if (expected >= 1) {
            EXPECT_EQ(std::to_string(gf), std::to_string(ef));
        }
        if (expected >= 2) {
            // Compared as text because a NaN is unequal to itself, so comparing the numbers would
            // fail for "inf nan".
            EXPECT_EQ(std::to_string(gd), std::to_string(ed));
        }
    }
    double g = 0;
    void* arg[1] = {&g};
    EXPECT_EQ(ScanV("12345.5", "%4lf", arg, 1), 1);
    EXPECT_EQ(g, 1234.0);
}

TEST(Scan, SizesAndWidthsFollowWindows) {
    // The canary sits right behind l, so an eight-byte store, as for a 64-bit long, would change
    // it.
    struct {
        int32_t l = 0;
        int32_t canary = 0x5A5A5A5A;
    } s;
    int64_t big = 0;
    int16_t h = 0;
    int8_t hh = 0;
    void* args[4] = {&s.l, &big, &h, &hh};
    EXPECT_EQ(ScanV("-5 -9000000000 70000 300", "%ld %I64d %hd %hhd", args, 4), 4);
    EXPECT_EQ(s.l, -5);
    EXPECT_EQ(s.canary, 0x5A5A5A5A);  // 'l' wrote 32 bits only
    EXPECT_EQ(big, -9000000000LL);
    // Out-of-range values keep their low bits: 70000 - 65536 = 4464, and 300 - 256 = 44.
    EXPECT_EQ(h, static_cast<int16_t>(70000));
    EXPECT_EQ(hh, static_cast<int8_t>(300));

    char narrow[16] = {};
    WCHAR wide[16] = {};
    void* sargs[2] = {narrow, wide};
    // In a narrow format %S stores wide text, and the two UTF-8 bytes of the accented letter
    // become one UTF-16 unit.
    EXPECT_EQ(ScanV("abc d\xc3\xa9", "%s %S", sargs, 2), 2);
    EXPECT_STREQ(narrow, "abc");
    EXPECT_EQ(std::u16string(wide), u"d\u00e9");
    std::memset(narrow, 0, sizeof narrow);
    std::memset(wide, 0, sizeof wide);
    void* wargs[2] = {wide, narrow};
    // In a wide format the two swap: %s stores wide text and %S narrow.
    EXPECT_EQ(ScanVW(u"x\u00e9 yz", u"%s %S", wargs, 2), 2);
    EXPECT_EQ(std::u16string(wide), u"x\u00e9");
    EXPECT_STREQ(narrow, "yz");
    std::memset(narrow, 0, sizeof narrow);
    void* hargs[2] = {narrow, wide};
    EXPECT_EQ(ScanVW(u"p q", u"%hs %ls", hargs, 2), 2);
    EXPECT_STREQ(narrow, "p");
    EXPECT_EQ(std::u16string(wide), u"q");

    int n = -1, v = 0;
    void* nargs[2] = {&v, &n};
    EXPECT_EQ(ScanVW(u"  42xyz", u"%d%n", nargs, 2), 1);
    // Two blanks and two digits were consumed; %n itself adds nothing to the returned count.
    EXPECT_EQ(n, 4);
}

TEST(Scan, NeverReadsPastTheGivenPointers) {
    int a = 0, b = 0;
    void* args[2] = {&a, &b};
    // The third conversion finds no pointer left, so the scan stops with two stored.
    EXPECT_EQ(ScanV("1 2 3", "%d %d %d", args, 2), 2);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(ScanV("1", "%d", nullptr, 1), 0);
    EXPECT_EQ(ScanV("1", "%*d", nullptr, 0), 0);
    EXPECT_EQ(ScanV(nullptr, "%d", args, 1), -1);
    EXPECT_EQ(ScanV("1 2", "%d %[abc", args, 2), 1);  // unterminated set stops
}

}  // namespace
