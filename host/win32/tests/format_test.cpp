/*
 * Checks the Win32-style formatter in its narrow and its wide call. A table of format strings is
 * rendered by snprintf, then by Format and FormatW, and both text and length must agree. The other
 * tests spell out their expected results, since there Windows rules differ from the C library:
 * string width modifiers, 32-bit long, odd input, truncation that returns -1 and the 1024 limit of
 * wsprintf.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "win32/text.h"

namespace {

using win32::Format;
using win32::FormatW;
using win32::Widen;

// Selects which C types are passed: a variadic call trusts the format string, and a mismatched
// type would be read wrongly.
enum class Kind { Int, Unsigned, LongLong, Double, String, Char, StarInt, StarPrecDouble };

struct Row {
    const char* fmt;
    Kind kind;
    long long i;
    double d;
    const char* s;
};

// Conversions both sides agree on: compared with glibc.
const Row kShared[] = {
    {"%d", Kind::Int, 0, 0, nullptr},
    {"%d", Kind::Int, INT_MIN, 0, nullptr},
    {"%i|%5d|%-5d|%05d", Kind::Int, -42, 0, nullptr},
    {"%+d % d %+.3d", Kind::Int, 7, 0, nullptr},
    {"%.0d|%.0d", Kind::Int, 0, 0, nullptr},
    {"%u %x %X %o", Kind::Unsigned, 0xDEADBEEF, 0, nullptr},
    {"%#x %#o %#X", Kind::Unsigned, 255, 0, nullptr},
    {"%08.3x", Kind::Unsigned, 0x1F, 0, nullptr},
    {"%lld %llu", Kind::LongLong, LLONG_MIN, 0, nullptr},
    {"%llx|%-20llX|", Kind::LongLong, 0x123456789ABCDEFLL, 0, nullptr},
    {"%hd %hu", Kind::Int, 70000, 0, nullptr},
    {"%hhd %hhu %hhx", Kind::Int, 300, 0, nullptr},
    {"%f %e %g", Kind::Double, 0, 3.14159265358979, nullptr},
    {"%.2f|%10.3e|%-10.1f|%+g", Kind::Double, 0, -1234.5678, nullptr},
    {"%E %G %a %A", Kind::Double, 0, 1e-300, nullptr},
    {"%#.0f %#g %010.2f", Kind::Double, 0, 2.0, nullptr},
    {"%g %G", Kind::Double, 0, 1e100, nullptr},
    {"%f %e", Kind::Double, 0, 1.0 / 0.0, nullptr},
    {"%lf", Kind::Double, 0, 0.1, nullptr},
    {"[%s]", Kind::String, 0, 0, "hello"},
    {"[%10s][%-10s][%.3s][%8.2s]", Kind::String, 0, 0, "hello"},
    {"[%s]", Kind::String, 0, 0, ""},
    {"%c%c%c", Kind::Char, 'x', 0, nullptr},
    {"%3c|%-3c|", Kind::Char, 'y', 0, nullptr},
    {"100%% %d%%", Kind::Int, 5, 0, nullptr},
    {"[%*d]", Kind::StarInt, 6, 0, nullptr},
    {"[%-*d]", Kind::StarInt, 6, 0, nullptr},
    {"[%*d]", Kind::StarInt, -6, 0, nullptr},
    {"[%.*f]", Kind::StarPrecDouble, 3, 2.71828, nullptr},
    {"[%.*f]", Kind::StarPrecDouble, -1, 2.71828, nullptr},
    {"no conversions at all", Kind::Int, 0, 0, nullptr},
};

// Calls fn with four arguments of the row's type and returns its string. No row has more than four
// conversions, and printf-style functions ignore surplus arguments, so shorter formats need no
// case of their own. Taking the call as fn gives both formatters identical arguments.
template <class Fn>
std::string Both(const Row& r, Fn&& fn) {
    switch (r.kind) {
        case Kind::Int:
            return fn(static_cast<int>(r.i), static_cast<int>(r.i), static_cast<int>(r.i),
                      static_cast<int>(r.i));
        case Kind::Unsigned: {
            const auto u = static_cast<unsigned>(r.i);
            return fn(u, u, u, u);
        }
        case Kind::LongLong:
            return fn(r.i, r.i, r.i, r.i);
        case Kind::Double:
            return fn(r.d, r.d, r.d, r.d);
        case Kind::String:
            return fn(r.s, r.s, r.s, r.s);
        case Kind::Char:
            return fn('a', 'b', 'c', 'd');
        case Kind::StarInt:
            // The first argument is the width. With 6, [%*d] gives four blanks and 42; with -6 the
            // sign acts as the - flag and the blanks follow 42.
            return fn(static_cast<int>(r.i), 42, 0, 0);
        case Kind::StarPrecDouble:
            // Here i is the precision: 3 prints 2.718, while -1 counts as no precision and falls
            // back to six digits, 2.718280.
            return fn(static_cast<int>(r.i), r.d, 0, 0);
    }
    return {};
}

TEST(Format, MatchesTheCLibraryOnTheSharedSubset) {
    for (const Row& r : kShared) {
        SCOPED_TRACE(r.fmt);
        const std::string expected = Both(r, [&](auto a, auto b, auto c, auto d) {
            char buf[512];
            std::snprintf(buf, sizeof buf, r.fmt, a, b, c, d);
            return std::string(buf);
        });
        char ours[512];
        int n = 0;
        const std::string got = Both(r, [&](auto a, auto b, auto c, auto d) {
            n = Format(ours, sizeof ours, r.fmt, a, b, c, d);
            return std::string(ours);
        });
        EXPECT_EQ(got, expected);
        EXPECT_EQ(n, static_cast<int>(expected.size()));

        // The wide call renders the same text; its %s takes wide strings.
        const std::u16string wfmt = Widen(r.fmt);
        const std::u16string ws = r.s ? Widen(r.s) : std::u16string();
        WCHAR wide[512];
        // Both would pass the narrow r.s, which a wide %s can't read, so string rows are called
        // directly with the widened copy. ws stays in scope to keep p valid.
        if (r.kind == Kind::String) {
            const WCHAR* p = ws.c_str();
            n = FormatW(wide, 512, wfmt.c_str(), p, p, p, p);
        } else {
            Both(r, [&](auto a, auto b, auto c, auto d) {
                n = FormatW(wide, 512, wfmt.c_str(), a, b, c, d);
                return std::string();
            });
        }
        EXPECT_EQ(std::u16string(wide), Widen(expected.c_str()));
        // The rows' output is plain ASCII, so UTF-16 units and bytes count the same.
        EXPECT_EQ(n, static_cast<int>(expected.size()));
    }
}

// %s and %c take the width of the call and %S and %C the other one, while h forces narrow and l or
// w forces wide in either call.
TEST(Format, StringWidthFollowsTheCall) {
    char n[64];
    EXPECT_EQ(Format(n, sizeof n, "%s|%S|%hs|%ls|%ws|%hS", "a", u"b", "c", u"d", u"e", "f"), 11);
    EXPECT_STREQ(n, "a|b|c|d|e|f");
    WCHAR w[64];
    EXPECT_EQ(FormatW(w, 64, u"%s|%S|%hs|%ls|%lS", u"a", "b", "c", u"d", u"e"), 9);
    EXPECT_EQ(std::u16string(w), u"a|b|c|d|e");
    EXPECT_EQ(Format(n, sizeof n, "%c%C%hc%lc", 'a', u'b', 'c', u'd'), 4);
    EXPECT_STREQ(n, "abcd");
    EXPECT_EQ(FormatW(w, 64, u"%c%C%hc%lc", u'a', 'b', 'c', u'd'), 4);
    EXPECT_EQ(std::u16string(w), u"abcd");
}

TEST(Format, CrossWidthTextIsTranscoded) {
    char n[64];
    // Two UTF-8 bytes for U+00E9 and four for U+1F600 make 6.
    EXPECT_EQ(Format(n, sizeof n, "%S", u"\u00e9\U0001F600"), 6);
    EXPECT_STREQ(n, "\xc3\xa9\xf0\x9f\x98\x80");
    // Precision never splits a character.
    Format(n, sizeof n, "[%.2S]", u"a\u00e9");
    // The limit counts output bytes: a takes one, and the two bytes of U+00E9 don't fit within 2
    // but do within 3.
    EXPECT_STREQ(n, "[a]");
    Format(n, sizeof n, "[%.3S]", u"a\u00e9");
    EXPECT_STREQ(n, "[a\xc3\xa9]");
    Format(n, sizeof n, "%C", u'\u20ac');
    EXPECT_STREQ(n, "\xe2\x82\xac");
    WCHAR w[64];
    EXPECT_EQ(FormatW(w, 64, u"%S", "\xc3\xa9\xf0\x9f\x98\x80"), 3);
    EXPECT_EQ(std::u16string(w), u"\u00e9\U0001F600");
    // Padding counts output units: the two source bytes become one unit, which gets three blanks.
    FormatW(w, 64, u"[%4S]", "\xc3\xa9");
    EXPECT_EQ(std::u16string(w), u"[   \u00e9]");
}

TEST(Format, IntegerSizesFollowWindows) {
    char b[128];
    // LONG and DWORD are 32 bits wide, so %ld and %lu must read 32 bits even where the host's long
    // has 64.
    const LONG minusOne = -1;
    const DWORD big = 0xFFFFFFFFu;
    Format(b, sizeof b, "%ld %lu %lx %d", minusOne, big, big, 9);
    EXPECT_STREQ(b, "-1 4294967295 ffffffff 9");
    Format(b, sizeof b, "%I64d %I64u %I64X", INT64_MIN, UINT64_MAX,
           static_cast<uint64_t>(0xABCDEF0123ULL));
    EXPECT_STREQ(b, "-9223372036854775808 18446744073709551615 ABCDEF0123");
    Format(b, sizeof b, "%I32d %Iu %zu %Id", -5, SIZE_MAX, static_cast<size_t>(1) << 40,
           static_cast<intptr_t>(-3));
    EXPECT_STREQ(b, "-5 18446744073709551615 1099511627776 -3");
    Format(b, sizeof b, "%p", reinterpret_cast<void*>(0x1234ABCDu));
    EXPECT_STREQ(b, "000000001234ABCD");
}

TEST(Format, OddInput) {
    char b[64];
    EXPECT_EQ(Format(b, sizeof b, "[%s|%ls]", static_cast<const char*>(nullptr),
                     static_cast<const WCHAR*>(nullptr)),
              15);
    EXPECT_STREQ(b, "[(null)|(null)]");
    int untouched = 77;
    // %n stores nothing but still consumes its pointer; otherwise the second %d would not print 2.
    EXPECT_EQ(Format(b, sizeof b, "%d%n%d", 1, &untouched, 2), 2);
    EXPECT_STREQ(b, "12");
    EXPECT_EQ(untouched, 77);
    // An unknown conversion is copied as text and consumes no argument, so 3 goes to %d.
    Format(b, sizeof b, "%y|%d|", 3);
    EXPECT_STREQ(b, "%y|3|");
    Format(b, sizeof b, "tail %");
    EXPECT_STREQ(b, "tail %");
    // A null format fails, yet leaves an empty string rather than the previous text.
    EXPECT_EQ(Format(b, sizeof b, nullptr), -1);
    EXPECT_STREQ(b, "");
}

TEST(Format, OutputIsCutAndTerminated) {
    // The capacity includes the terminator: abc needs 4, and with 3 it is cut to ab and returns
    // -1.
    struct Case {
        size_t capacity;
        const char* arg;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {5, "abcdefgh", -1, "abcd"},
        {4, "abc", 3, "abc"},
        {3, "abc", -1, "ab"},
        {1, "", 0, ""},
        {1, "x", -1, ""},
    };
    for (const Case& c : cases) {
        char b[16];
        std::memset(b, '#', sizeof b);
        EXPECT_EQ(Format(b, c.capacity, "%s", c.arg), c.result) << c.capacity << " " << c.arg;
        EXPECT_STREQ(b, c.text);
        EXPECT_EQ(b[c.capacity], '#');  // nothing past the capacity
    }
    char b[8];
    EXPECT_EQ(Format(b, 0, "x"), -1);
    // A huge width costs nothing beyond the buffer.
    EXPECT_EQ(Format(b, sizeof b, "%*d", 1 << 29, 5), -1);
    EXPECT_STREQ(b, "       ");
    EXPECT_EQ(Format(b, sizeof b, "%.100000f", 1.0), -1);
    EXPECT_STREQ(b, "1.00000");
    WCHAR w[4];
    EXPECT_EQ(FormatW(w, 4, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(w), u"abc");
}

TEST(Format, WsprintfStopsAt1024) {
    const std::string big(3000, 'q');
    std::string out(4096, '#');
    // wsprintf gets no buffer size: it stops at 1024 characters including the terminator and
    // returns the 1023 written, not -1 as Format does.
    EXPECT_EQ(wsprintfA(out.data(), "%s", big.c_str()), 1023);
    EXPECT_EQ(std::strlen(out.c_str()), 1023u);
    EXPECT_EQ(out[1024], '#');
    EXPECT_EQ(wsprintfA(out.data(), "%d-%S", 12, u"ab"), 5);
    EXPECT_STREQ(out.c_str(), "12-ab");
    std::u16string wout(4096, u'#');
    const std::u16string wbig(2000, u'w');
    EXPECT_EQ(wsprintfW(wout.data(), u"%s", wbig.c_str()), 1023);
    EXPECT_EQ(wout[1023], 0);
    EXPECT_EQ(wout[1024], u'#');
    EXPECT_EQ(wsprintfW(wout.data(), u"%s=%d", u"k", 4), 3);
    EXPECT_EQ(std::u16string(wout.c_str()), u"k=4");
}

}  // namespace
