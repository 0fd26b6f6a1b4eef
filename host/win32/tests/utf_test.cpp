/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, with malformed input replaced by
 * U+FFFD instead of failing.
 */
#include <gtest/gtest.h>

#include "win32/text.h"

namespace {

using win32::Utf16ToUtf8;
using win32::Utf8ToUtf16;

TEST(Utf, RoundTripsEveryPlane) {
    const std::u16string samples[] = {
        u"", u"plain", u"\u00e9t\u00e9", u"\u4e2d\u6587", u"\U0001F600\U0010FFFF",
    };
    for (const auto& s : samples) EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(s)), s);
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("\xf4\x8f\xbf\xbf"), u"\U0010FFFF");
}

TEST(Utf, BadUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* in;
        std::u16string out;
    };
    // A valid but unfinished prefix gives one replacement: E2 82 becomes a single U+FFFD. A byte
    // that cannot follow its lead gives one of its own, so ED A0 80 becomes three.
    const Case cases[] = {
        {"\xc0\xaf", u"\ufffd\ufffd"},                      // overlong
        {"a\xe2\x82", u"a\ufffd"},                          // cut at the end
        {"\xe2\x82z", u"\ufffdz"},                          // cut in the middle
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},            // encoded surrogate
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
        {"\xff\xfe", u"\ufffd\ufffd"},
        {"\x80x", u"\ufffdx"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(Utf, LoneSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(u"\xd800x", 2)), "\xef\xbf\xbdx");
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(u"x\xdc00", 2)), "x\xef\xbf\xbd");
    // The low surrogate comes first, so the two units form no pair and each becomes EF BF BD.
    const char16_t swapped[] = {0xDE00, 0xD83D, 0};
    EXPECT_EQ(Utf16ToUtf8(swapped), "\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(win32::Narrow(nullptr), "");
    EXPECT_EQ(win32::Widen(nullptr), u"");
}

}  // namespace
