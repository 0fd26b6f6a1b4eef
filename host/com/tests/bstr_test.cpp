/*
 * Checks the BSTR calls through both their results and the raw memory around the text pointer. The
 * cases cover the length prefix and terminator, lengths that differ from the first zero, null and
 * oversized input, and reallocation from the string's own text. Each test allocates its own
 * strings and frees them, so no state is shared.
 */
#include <gtest/gtest.h>

#include <string>

#include "com/com.h"

namespace {

// Reads the stored length straight from the 4 bytes before the text, independently of
// SysStringByteLen.
DWORD Prefix(BSTR b) {
    DWORD v;
    std::memcpy(&v, reinterpret_cast<const char*>(b) - 4, 4);
    return v;
}

TEST(Bstr, LayoutIsPrefixTextTerminator) {
    BSTR b = SysAllocString(u"hello");
    ASSERT_NE(b, nullptr);
    // The prefix counts bytes: 5 units of 2 bytes.
    EXPECT_EQ(Prefix(b), 10u);
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(SysStringByteLen(b), 10u);
    EXPECT_EQ(std::u16string(b), u"hello");
    EXPECT_EQ(b[5], 0);
    SysFreeString(b);

    // An empty string is still a real allocation, unlike the null result for null input.
    b = SysAllocString(u"");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 0u);
    EXPECT_EQ(b[0], 0);
    SysFreeString(b);
}

TEST(Bstr, LengthsAndEmbeddedZeros) {
    // The explicit length carries the text past its inner zero, where SysAllocString would stop at
    // 2 units.
    BSTR b = SysAllocStringLen(u"ab\0cd", 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(std::u16string(b, 5), std::u16string(u"ab\0cd", 5));
    EXPECT_EQ(b[5], 0);
    SysFreeString(b);

    b = SysAllocStringLen(nullptr, 4);  // room only, zeroed
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 4u);
    // Runs to index 4 inclusive to check the terminator as well.
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(b[i], 0);
    SysFreeString(b);

    b = SysAllocStringByteLen("abc", 3);  // odd byte length
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    // Whole units only: 3 / 2 = 1.
    EXPECT_EQ(SysStringLen(b), 1u);
    // Three text bytes, then the two zero bytes after them.
    EXPECT_EQ(std::memcmp(b, "abc\0\0", 5), 0);
    SysFreeString(b);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
    // Doubling 0x80000000 in 32 bits would wrap to 0, so the length must be rejected before it is
    // converted to bytes.
    EXPECT_EQ(SysAllocStringLen(u"x", 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, ReallocMayReadFromItself) {
    BSTR b = SysAllocString(u"one two");
    // The source is "two" inside the very block being replaced, so it must be copied before that
    // block is freed.
    ASSERT_TRUE(SysReAllocString(&b, b + 4));
    EXPECT_EQ(std::u16string(b), u"two");
    EXPECT_EQ(SysStringLen(b), 3u);
    ASSERT_TRUE(SysReAllocString(&b, nullptr));
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

}  // namespace
