/*
 * Checks the wide and narrow string helpers: copying, searching, comparing, bounded copies and
 * integer parsing. The cases concentrate on the edges, such as null pointers, empty strings, zero
 * sizes and text that does not fit.
 */
#include <gtest/gtest.h>

#include <string>

#include "win32/text.h"

namespace {

using namespace win32;

TEST(WString, LengthsCopiesAndSearches) {
    EXPECT_EQ(WLen(nullptr), 0u);
    EXPECT_EQ(WLen(u"abc"), 3u);
    EXPECT_EQ(WLenN(u"abcdef", 4), 4u);
    WCHAR buf[16];
    WCopy(buf, u"ab");
    WCat(buf, u"cd");
    WCatN(buf, u"efgh", 2);
    EXPECT_EQ(std::u16string(buf), u"abcdef");
    WCHAR pad[6];
    // The filler shows how far WCopyN writes: two letters and three zeros make five units, and the
    // sixth keeps its mark.
    std::fill(std::begin(pad), std::end(pad), u'#');
    WCopyN(pad, u"xy", 5);
    EXPECT_EQ(std::u16string(pad, 6), std::u16string(u"xy\0\0\0#", 6));
    const WCHAR* hay = u"a/b/c";
    EXPECT_EQ(WStr(hay, u"/c"), hay + 3);
    EXPECT_EQ(WStr(hay, u"x"), nullptr);
    EXPECT_EQ(WStr(hay, u""), hay);
    EXPECT_EQ(WChr(hay, u'/'), hay + 1);
    EXPECT_EQ(WRChr(hay, u'/'), hay + 3);
    // Searching for zero finds the terminator, at index 5.
    EXPECT_EQ(WChr(hay, 0), hay + 5);
    EXPECT_EQ(WRChr(hay, u'z'), nullptr);
}

TEST(WString, Comparisons) {
    EXPECT_EQ(WCmp(u"abc", u"abc"), 0);
    EXPECT_LT(WCmp(u"abc", u"abd"), 0);
    EXPECT_GT(WCmp(u"\u00e9", u"z"), 0);  // unsigned units
    EXPECT_LT(WCmp(u"ab", u"abc"), 0);
    EXPECT_EQ(WCmpN(u"abcx", u"abcy", 3), 0);
    EXPECT_EQ(WCmpI(u"MiXeD \u00c9", u"mixed \u00e9"), 0);
    EXPECT_NE(WCmpI(u"\u00d7", u"\u00f7"),
              0);  // multiplication and division signs are not a case pair
    EXPECT_EQ(WCmpNI(u"ABCx", u"abcY", 3), 0);
    EXPECT_EQ(lstrcmpiW(u"Path", u"PATH"), 0);
    EXPECT_LT(lstrcmpW(nullptr, u""), 0);
    EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
    EXPECT_EQ(lstrcmpiA("Hello", "hELLO"), 0);
    EXPECT_GT(lstrcmpiA("b", "A"), 0);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenA("four"), 4);
}

TEST(WString, BoundedCopiesAlwaysTerminate) {
    WCHAR w[4];
    EXPECT_TRUE(WCopyBounded(w, 4, u"abc"));
    EXPECT_EQ(std::u16string(w), u"abc");
    // The size counts the terminator: four units hold three letters, so the text is cut and the
    // result is false.
    EXPECT_FALSE(WCopyBounded(w, 4, u"abcd"));
    EXPECT_EQ(std::u16string(w), u"abc");
    EXPECT_FALSE(WCopyBounded(w, 0, u"a"));
    char n[3];
    EXPECT_FALSE(CopyBounded(n, 3, "xyz"));
    EXPECT_STREQ(n, "xy");
    // A null source copies as an empty string and counts as success.
    EXPECT_TRUE(CopyBounded(n, 3, nullptr));
    EXPECT_STREQ(n, "");
    EXPECT_EQ(lstrcpynW(w, u"longer", 4), w);
    EXPECT_EQ(std::u16string(w), u"lon");
    // The marker shows that a count of zero writes nothing, not even a terminator.
    w[0] = u'k';
    lstrcpynW(w, u"x", 0);
    EXPECT_EQ(w[0], u'k');
}

TEST(WString, ParsesIntegers) {
    struct Case {
        const WCHAR* text;
        int base;
        long long value;
        size_t consumed;
    };
    // Base 0 takes the base from the prefix, so 017 is octal, 1 * 8 + 7 = 15. The twenty nines
    // stop at INT64_MAX, yet all 20 digits are consumed. Text with no digits consumes nothing.
    const Case cases[] = {
        {u"  42abc", 10, 42, 4},  {u"-0x1F", 0, -31, 5},
        {u"0x1F", 16, 31, 4},     {u"017", 0, 15, 3},
        {u"xyz", 10, 0, 0},       {u"99999999999999999999", 10, INT64_MAX, 20},
        {u"12\u0663", 10, 12, 2}, {u"+7", 10, 7, 2},
    };
    for (const Case& c : cases) {
        const WCHAR* end = nullptr;
        EXPECT_EQ(WToI64(c.text, &end, c.base), c.value) << Narrow(c.text);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << Narrow(c.text);
    }
}

}  // namespace
