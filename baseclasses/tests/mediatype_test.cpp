// Media types, the wide-string helper and the generic list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace {

// The fill byte is the one thing in which two of these types can differ, so tests can vary the
// format block alone.
CMediaType VideoType(BYTE fill) {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB32);
    mt.SetFormatType(&FORMAT_VideoInfo);
    BYTE block[8];
    std::memset(block, fill, sizeof(block));
    EXPECT_TRUE(mt.SetFormat(block, sizeof(block)));
    return mt;
}

TEST(MediaType, FreshTypeIsEmptyWithFixedSamplesOfOne) {
    CMediaType mt;
    EXPECT_EQ(GUID_NULL, mt.majortype);
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(1u, mt.lSampleSize);
    EXPECT_EQ(nullptr, mt.Format());
    EXPECT_TRUE(mt.IsPartiallySpecified());
}

TEST(MediaType, CopiesOwnTheirFormatBlockAndReference) {
    // Lives on the stack, so Release only counts and never deletes. The count starts at 1 for the
    // test itself.
    struct Unk : IUnknown {
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
        STDMETHODIMP_(ULONG) Release() override { return --refs; }
        int refs = 1;
    } unk;
    CMediaType a = VideoType(7);
    a.pUnk = &unk;
    // The reference a holds for the pointer just stored, bringing the count to 2.
    unk.AddRef();
    {
        CMediaType b(a);
        EXPECT_NE(a.Format(), b.Format());
        EXPECT_TRUE(a == b);
        // One reference each for the test, a and b; the heap copy below adds a fourth and
        // DeleteMediaType gives it back.
        EXPECT_EQ(3, unk.refs);
        AM_MEDIA_TYPE* c = CreateMediaType(&b);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(4, unk.refs);
        DeleteMediaType(c);
        // Through this alias the assignment has the same object on both sides. Freeing the old
        // block before copying would lose the content.
        CMediaType& same = b;
        b = same;  // self-assignment keeps the type
        EXPECT_EQ(8u, b.FormatLength());
        EXPECT_EQ(3, unk.refs);
    }
    EXPECT_EQ(2, unk.refs);
    // Clears the fields as well as freeing them, so the destructor of a finds nothing left to
    // release.
    FreeMediaType(a);
    EXPECT_EQ(1, unk.refs);
    EXPECT_EQ(nullptr, a.pbFormat);
    EXPECT_EQ(0u, a.cbFormat);
}

TEST(MediaType, EqualityLooksAtTheFormatBlock) {
    EXPECT_TRUE(VideoType(1) == VideoType(1));
    EXPECT_FALSE(VideoType(1) == VideoType(2));
}

TEST(MediaType, MatchesPartial) {
    CMediaType full = VideoType(3);
    CMediaType onlyMajor(&MEDIATYPE_Video);
    CMediaType audio(&MEDIATYPE_Audio);
    CMediaType sameFormat = VideoType(3);
    // A null major type acts as a wildcard, but the format block must still agree.
    sameFormat.SetType(&GUID_NULL);
    CMediaType otherFormat = VideoType(4);
    CMediaType otherSub(&MEDIATYPE_Video);
    otherSub.SetSubtype(&MEDIASUBTYPE_YV12);
    // Specifies nothing and therefore matches any type.
    CMediaType none;
    struct Case {
        const CMediaType* partial;
        BOOL matches;
    } cases[] = {{&onlyMajor, TRUE},    {&audio, FALSE},    {&sameFormat, TRUE},
                 {&otherFormat, FALSE}, {&otherSub, FALSE}, {&none, TRUE}};
    for (const Case& c : cases) EXPECT_EQ(c.matches, full.MatchesPartial(c.partial));
}

TEST(MediaType, ReallocFormatBufferKeepsTheContent) {
    CMediaType mt = VideoType(9);
    BYTE* p = mt.ReallocFormatBuffer(16);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(16u, mt.FormatLength());
    // The last byte of the old 8-byte block, still there after growing to 16.
    EXPECT_EQ(9, p[7]);
    EXPECT_TRUE(mt.SetFormat(nullptr, 0));
    EXPECT_EQ(nullptr, mt.Format());
}

TEST(WideString, CopiesOnTheTaskAllocator) {
    LPWSTR out = nullptr;
    EXPECT_EQ(E_POINTER, AMGetWideString(u"x", nullptr));
    ASSERT_EQ(S_OK, AMGetWideString(u"Output", &out));
    // Six characters and the terminator, 2 bytes each, are 14 bytes, so the terminator is compared
    // too.
    EXPECT_EQ(0, std::memcmp(out, u"Output", 14));
    CoTaskMemFree(out);
    // With its terminator this takes 100002 bytes and is refused; one character less takes 100000
    // and is accepted.
    std::u16string big(50000, u'a');
    // A non-null start value proves that the failing call itself clears the pointer.
    out = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(E_INVALIDARG, AMGetWideString(big.c_str(), &out));
    EXPECT_EQ(nullptr, out);
    big.pop_back();
    ASSERT_EQ(S_OK, AMGetWideString(big.c_str(), &out));
    CoTaskMemFree(out);
}

TEST(BaseList, KeepsOrderAndReusesNodes) {
    int v[5] = {0, 1, 2, 3, 4};
    CGenericList<int> list(nullptr, 2);
    // The list holds pointers to the elements of v and does not own them, so checks compare
    // addresses.
    for (int& x : v) ASSERT_NE(nullptr, list.AddTail(&x));
    EXPECT_EQ(5, list.GetCount());
    list.AddHead(&v[4]);
    EXPECT_EQ(&v[4], list.RemoveHead());
    EXPECT_EQ(&v[4], list.RemoveTail());
    POSITION pos = list.Find(&v[2]);
    ASSERT_NE(nullptr, pos);
    // The list is now 0, 1, 2, 3. Inserting 4 after 2 and then removing 2 leaves 0, 1, 4, 3.
    list.AddAfter(pos, &v[4]);
    EXPECT_EQ(&v[2], list.Remove(pos));
    int expected[] = {0, 1, 4, 3};
    pos = list.GetHeadPosition();
    for (int e : expected) EXPECT_EQ(&v[e], list.GetNext(pos));
    // GetNext moves the position on after reading, so it is null once the last item has been
    // returned.
    EXPECT_EQ(nullptr, pos);

    CGenericList<int> other;
    // Appends every item of the other list, not the list as one item.
    other.AddTail(&list);
    EXPECT_EQ(4, other.GetCount());
    list.RemoveAll();
    EXPECT_EQ(0, list.GetCount());
    // An empty list answers with null rather than failing.
    EXPECT_EQ(nullptr, list.RemoveHead());
    EXPECT_EQ(nullptr, list.Find(&v[0]));
}

}  // namespace
