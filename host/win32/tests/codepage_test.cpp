/*
 * Checks the code page conversions in both directions, then the length, error and
 * default-character rules around them. ToWide and ToBytes wrap the usual pair of calls, one to
 * measure and one to convert, so most tests can compare whole strings. The length rules call the
 * API directly, since there the buffer sizes and the last error are what matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "win32/sync.h"
#include "win32/text.h"

namespace {

// The byte count is passed explicitly, so zero bytes inside the input are converted and no
// terminator is added to the result.
std::u16string ToWide(UINT page, const std::string& bytes, DWORD flags = 0) {
    const int n =
        MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    // The marker makes a failed call show up as a plain text mismatch. Empty input ends here too,
    // because a length of 0 is an error.
    if (n <= 0) return u"<fail>";
    std::u16string out(static_cast<size_t>(n), u'\0');
    // The conversion must write just as many units as the measuring call promised.
    EXPECT_EQ(MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()),
                                  out.data(), n),
              n);
    return out;
}

// The default character goes to both calls, so measuring and converting treat unmappable text
// alike.
std::string ToBytes(UINT page, const std::u16string& text, const char* defaultChar = nullptr,
                    BOOL* usedDefault = nullptr) {
    const int n = WideCharToMultiByte(page, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                      0, defaultChar, usedDefault);
    if (n <= 0) return "<fail>";
    std::string out(static_cast<size_t>(n), '\0');
    EXPECT_EQ(WideCharToMultiByte(page, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                  n, defaultChar, usedDefault),
              n);
    return out;
}

// bytes is a std::string because some encodings contain zero bytes; those rows give their length
// explicitly, or the literal would be cut at the first zero.
struct PageCase {
    UINT page;
    std::string bytes;
    std::u16string text;
};

// Small byte fixtures of each family, both directions.
const PageCase kPages[] = {
    {CP_ACP, "\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
    {CP_UTF8, "\xf0\x9f\x98\x80", u"\U0001F600"},
    {936, "\xd6\xd0\xce\xc4", u"\u4e2d\u6587"},
    {54936, "\xd6\xd0\x81\x30\x81\x30", u"\u4e2d\u0080"},
    {950, "\xa4\xa4\xa4\xe5", u"\u4e2d\u6587"},
    {932, "\x93\xfa\x96\x7b", u"\u65e5\u672c"},
    {949, "\xc7\xd1\xb1\xb9", u"\ud55c\uad6d"},
    {51949, "\xc7\xd1\xb1\xb9", u"\ud55c\uad6d"},
    {20932, "\xc6\xfc\xcb\xdc", u"\u65e5\u672c"},
    {1251, "\xcf\xf0\xe8", u"\u041f\u0440\u0438"},
    {1252, "\x80\xe9", u"\u20ac\u00e9"},
    {1250, "\x8a", u"\u0160"},
    {866, "\x8f", u"\u041f"},
    {20866, "\xf0\xd2", u"\u041f\u0440"},
    {21866, "\xa4", u"\u0454"},
    {28591, "\xe9", u"\u00e9"},
    {28605, "\xa4", u"\u20ac"},
    {1200, std::string("A\0\x3d\xd8\x00\xde", 6), u"A\U0001F600"},
    {1201, std::string("\0A", 2), u"A"},
    {12000, std::string("\x00\xf6\x01\x00", 4), u"\U0001F600"},
    {52936, "A~{VPND~}B~~C", u"A\u4e2d\u6587B~C"},
};

// The CP_ACP row holds UTF-8 bytes, so the ANSI page is expected to be UTF-8 here. Both directions
// must match exactly, so each row uses the byte form the encoder itself picks.
TEST(CodePage, ConvertsBothWays) {
    for (const PageCase& c : kPages) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(ToWide(c.page, c.bytes), c.text);
        EXPECT_EQ(ToBytes(c.page, c.text), c.bytes);
    }
}

// HZ writes GB2312 pairs between ~{ and ~} with the top bits cleared: "VP" is 56 50, the D6 D0
// that the 936 row uses for U+4E2D.
TEST(CodePage, HzEscapes) {
    EXPECT_EQ(ToWide(52936, "a~\nb"), u"ab");               // line continuation
    EXPECT_EQ(ToWide(52936, "~{VP\nx"), u"\u4e2d\nx");      // a new line ends a GB run
    EXPECT_EQ(ToWide(52936, "~{V\n"), u"\ufffd\n");         // half a character
    EXPECT_EQ(ToWide(52936, "\xd6\xd0"), u"\ufffd\ufffd");  // 8-bit bytes are not HZ
    // The same half character that is replaced above fails the whole call under the strict flag.
    EXPECT_EQ(MultiByteToWideChar(52936, MB_ERR_INVALID_CHARS, "~{V", -1, nullptr, 0), 0);
}

TEST(CodePage, Win32LengthRules) {
    WCHAR out[8];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);  // with the terminator
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 8), 4);
    EXPECT_EQ(std::u16string(out), u"abc");
    // With an explicit length no terminator is written, so the count is 3.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, out, 8), 3);
    SetLastError(0);
    // Seven units are needed, terminator included, and only three are offered.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, out, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, out, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xff", 2, out, 8), 2);
    EXPECT_EQ(out[1], 0xFFFD);
    // D6 opens a two-byte character whose second byte is missing.
    EXPECT_EQ(MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, "\xd6", 1, out, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // In UTF-16 the terminator is two zero bytes on a unit boundary; the single zero after "a" is
    // just the high half of that letter.
    EXPECT_EQ(MultiByteToWideChar(1200, 0, "a\0b\0\0\0", -1, out, 8), 3);
    EXPECT_EQ(std::u16string(out), u"ab");

    struct Bad {
        UINT page;
        const char* src;
        int srcLen;
        WCHAR* dst;
        int dstLen;
    };
    // Each row breaks one argument: null source, zero length, negative length other than -1, null
    // target with a size, negative target size, unknown page.
    const Bad bad[] = {
        {CP_ACP, nullptr, 3, out, 8},   {CP_ACP, "abc", 0, out, 8},  {CP_ACP, "abc", -2, out, 8},
        {CP_ACP, "abc", 3, nullptr, 8}, {CP_ACP, "abc", 3, out, -1}, {12345, "abc", 3, out, 8},
    };
    for (const Bad& b : bad) {
        // Cleared so that an error left by the row before cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(b.page, 0, b.src, b.srcLen, b.dst, b.dstLen), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }

    char bytes[8];
    // C3 A9 and the terminator make 3; the next call offers 2, enough for the letter alone.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9", -1, bytes, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Spelled as numbers because a string literal may not name a lone surrogate.
    const char16_t lone[] = {0xD800, 0};
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 1, bytes, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePage, UnmappableCharactersTakeTheDefault) {
    BOOL used = FALSE;
    EXPECT_EQ(ToBytes(1252, u"a\u4e2db", nullptr, &used), "a?b");
    EXPECT_TRUE(used);
    EXPECT_EQ(ToBytes(1252, u"a\U0001F600b", "*", &used), "a*b");  // one default per character
    EXPECT_EQ(ToBytes(1252, u"ab", nullptr, &used), "ab");
    // The flag was left true by the calls above, so the conversion has to write FALSE itself.
    EXPECT_FALSE(used);
    EXPECT_EQ(ToBytes(52936, u"x\U0001F600", nullptr, &used), "x?");
    // Undecodable bytes in the middle do not stop the conversion.
    EXPECT_EQ(ToWide(936,
                     "a\xff"
                     "b"),
              u"a\ufffdb");
}

}  // namespace
