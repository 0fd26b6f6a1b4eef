/*
 * Checks the conversions between GUID values and their text, in the wide API calls and in the com
 * helpers. One sample GUID and its braced upper-case text serve as the reference for both
 * directions: writing must give exactly that text, and parsing must give exactly that value.
 * Malformed text must be refused, and a final loop sends generated values out to text and back.
 */
#include <gtest/gtest.h>

#include <string>

#include "com/com.h"

namespace {

RAVO_DEFINE_GUID(kSample, 0x0123ABCD, 0x4567, 0x89EF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32,
                 0x10);
constexpr const char16_t* kSampleText = u"{0123ABCD-4567-89EF-FEDC-BA9876543210}";

TEST(GuidText, WritesUpperCaseBraced) {
    WCHAR buf[64];
    // The result counts characters with the terminating null: 38 for the braced text plus 1 makes
    // 39. A buffer of 39 is therefore just enough, while 38 gives 0.
    EXPECT_EQ(StringFromGUID2(kSample, buf, 64), 39);
    EXPECT_EQ(std::u16string(buf), kSampleText);
    EXPECT_EQ(StringFromGUID2(kSample, buf, 39), 39);
    EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0);
    EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
    char narrow[39];
    com::GuidToText(IID_IClassFactory, narrow);
    EXPECT_STREQ(narrow, "{00000001-0000-0000-C000-000000000046}");

    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
    EXPECT_EQ(std::u16string(text), kSampleText);
    CoTaskMemFree(text);
    EXPECT_EQ(StringFromCLSID(kSample, nullptr), E_INVALIDARG);
}

TEST(GuidText, ParsesBothCasesAndForms) {
    GUID g{};
    EXPECT_EQ(CLSIDFromString(kSampleText, &g), S_OK);
    EXPECT_EQ(g, kSample);
    // Resetting g keeps the previous parse's result from satisfying the next comparison.
    g = GUID_NULL;
    EXPECT_EQ(IIDFromString(u"{0123abcd-4567-89ef-fedc-ba9876543210}", &g), S_OK);
    EXPECT_EQ(g, kSample);
    g = GUID_NULL;
    EXPECT_TRUE(com::ParseGuid("0123abcd-4567-89ef-fedc-ba9876543210", &g));
    EXPECT_EQ(g, kSample);
    EXPECT_TRUE(com::ParseGuidW(kSampleText, &g));
    // Null text succeeds and yields GUID_NULL. Because g still holds kSample from the parse
    // before, the next check proves that it was overwritten.
    EXPECT_EQ(CLSIDFromString(nullptr, &g), S_OK);
    EXPECT_EQ(g, GUID_NULL);
}

TEST(GuidText, RejectsBadText) {
    // Each entry breaks one rule of the braced form. The last one ends in two Arabic-Indic digits,
    // which are digits in Unicode but not hexadecimal here.
    const char16_t* bad[] = {
        u"",
        u"{0123ABCD-4567-89EF-FEDC-BA9876543210",    // no closing brace
        u"{0123ABCD-4567-89EF-FEDC-BA9876543210}x",  // trailing text
        u"{0123ABCD-4567-89EF-FEDCBA9876543210-}",   // dash misplaced
        u"{0123ABCG-4567-89EF-FEDC-BA9876543210}",   // not hex
        u"{0123ABCD-4567-89EF-FEDC-BA987654321}",    // short
        u"0123ABCD-4567-89EF-FEDC-BA9876543210",     // braces required here
        u"{+123ABCD-4567-89EF-FEDC-BA9876543210}",
        u"{0123ABCD-4567-89EF-FEDC-BA98765432\u0660\u0660}",
    };
    for (const char16_t* t : bad) {
        GUID g = kSample;
        EXPECT_EQ(CLSIDFromString(t, &g), CO_E_CLASSSTRING);
        EXPECT_EQ(IIDFromString(t, &g), CO_E_CLASSSTRING);
        EXPECT_EQ(g, kSample);  // untouched on failure
    }
    GUID g;
    EXPECT_FALSE(com::ParseGuid("{0123ABCD-4567-89EF-FEDC-BA9876543210", &g));
    EXPECT_FALSE(com::ParseGuid(nullptr, &g));
    // A 0xC0 byte cannot occur in valid UTF-8, so this covers narrow text that has no proper wide
    // form.
    EXPECT_FALSE(com::ParseGuid("\xc0{0123ABCD-4567-89EF-FEDC-BA9876543210}", &g));
}

TEST(GuidText, RoundTrips) {
    for (int i = 0; i < 64; ++i) {
        GUID g;
        auto* bytes = reinterpret_cast<uint8_t*>(&g);
        // The cast keeps the low eight bits, which spreads values over the whole byte range: i =
        // 2, k = 3 gives 74 + 303 = 377, stored as 121.
        for (int k = 0; k < 16; ++k) bytes[k] = static_cast<uint8_t>(i * 37 + k * 101);
        WCHAR text[39];
        ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
        GUID back;
        ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
        EXPECT_EQ(back, g);
    }
}

}  // namespace
