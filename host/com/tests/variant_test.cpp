// VARIANT and SAFEARRAY ownership.
#include <gtest/gtest.h>

#include "com/variant.h"

namespace {

TEST(Variant, CopyAndClearOwnTheirContents) {
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(u"text");
    VARIANT b;
    VariantInit(&b);
    b.vt = VT_I4;
    b.lVal = 7;
    // The target already holds an integer, which the copy replaces along with its type tag.
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    ASSERT_EQ(b.vt, VT_BSTR);
    // Different pointers with equal text show a deep copy, so clearing a below must leave b's
    // string readable.
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(std::u16string(b.bstrVal), u"text");
    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(b.bstrVal), u"text");
    EXPECT_EQ(VariantClear(&b), S_OK);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(Variant, ByteArraysCopyTheirData) {
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_ARRAY | VT_UI1;
    a.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    ASSERT_NE(a.parray, nullptr);
    BYTE* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a.parray, reinterpret_cast<void**>(&data)), S_OK);
    data[0] = 1, data[1] = 2, data[2] = 3;
    // A locked array cannot be destroyed.
    EXPECT_NE(SafeArrayDestroy(a.parray), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(a.parray), S_OK);
    // The single access was already given back, so one more release has no lock to undo and is an
    // error.
    EXPECT_EQ(SafeArrayUnaccessData(a.parray), E_UNEXPECTED);

    VARIANT b;
    VariantInit(&b);
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // Both start at -1 so that an unwritten result would show. Three elements from lower bound 0
    // give an upper bound of 0 + 3 - 1 = 2.
    LONG lo = -1, hi = -1;
    EXPECT_EQ(SafeArrayGetLBound(b.parray, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(b.parray, 1, &hi), S_OK);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2);
    // Dimensions are numbered from 1 and a vector has just one.
    EXPECT_EQ(SafeArrayGetUBound(b.parray, 2, &hi), DISP_E_BADINDEX);
    EXPECT_EQ(static_cast<BYTE*>(b.parray->pvData)[2], 3);
    VariantClear(&a);
    VariantClear(&b);
}

TEST(Variant, ArraysRefuseUnknownTypesAndHugeCounts) {
    EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 1), nullptr);
    // 0x20000000 elements of 8 bytes make 0x100000000 bytes, one more than 32 bits can hold.
    EXPECT_EQ(SafeArrayCreateVector(VT_I8, 0, 0x20000000u), nullptr);
    // A count of zero still gives a real array that knows its element size and must be destroyed.
    SAFEARRAY* empty = SafeArrayCreateVector(VT_I4, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SafeArrayGetElemsize(empty), 4u);
    EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

}  // namespace
