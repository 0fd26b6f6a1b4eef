// The decoders' control interfaces, without a graph.
#include <gtest/gtest.h>

#include "audio_decoder.h"
#include "outside_decoders/decoder_interfaces.h"
#include "video_decoder.h"

namespace {

using outside_decoders::CAudioDecoderFilter;
using outside_decoders::CVideoDecoderFilter;

// The caller owns the returned reference and must release it. A failed query is recorded but does
// not stop the test.
template <class I>
I* Query(IUnknown* unk, REFIID iid) {
    I* out = nullptr;
    EXPECT_EQ(S_OK, unk->QueryInterface(iid, reinterpret_cast<void**>(&out)));
    return out;
}

// Lives on the stack, so Release only counts down and never deletes. The count starts at 1 for the
// test's own hold, which makes any reference the decoder takes show up as 2.
struct FakeLastSample final : IRavoLastSample {
    LONG refs = 1;
    int segments = 0, samples = 0;
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP SetRenderer(IUnknown*) override { return S_OK; }
    STDMETHODIMP NewSegment() override { return ++segments, S_OK; }
    STDMETHODIMP SetLastSample(REFERENCE_TIME, REFERENCE_TIME) override { return ++samples, S_OK; }
};

TEST(VideoDecoderControl, JournalKeepsEachRecordAsSent) {
    HRESULT hr = S_OK;
    CUnknown* object =
        outside_decoders::CreateDecoder<CVideoDecoderFilter, &CLSID_VelquinVideoDecoder>(nullptr,
                                                                                         &hr);
    ASSERT_NE(nullptr, object);
    // A CUnknown starts with a count of zero, so the test takes its own reference before any
    // query. The matching NonDelegatingRelease comes last, after every interface is released.
    object->NonDelegatingAddRef();
    IUnknown* unk = nullptr;
    ASSERT_EQ(S_OK,
              object->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)));
    auto* control = Query<IVideoDecoderControl>(unk, IID_IVideoDecoderControl);
    auto* journal = Query<IVideoDecoderJournal>(unk, IID_IVideoDecoderJournal);

    INT32 one = 1;
    VDAspectRecord aspect = {16, 9, 1, 0x102030};
    VDMosaicNode second = {5, 6, 7, 8, 9, nullptr, 1, 100, 200};
    // Links to the second node, making a chain of two; the journal is expected to report that
    // length.
    VDMosaicNode first = {1, 2, 3, 4, 10, &second, 0, 0, -1};
    VDTextOverlayNode text = {"hi", 3,  "Arial", 6,  20,  0xFFFFFF, 255, 0,    0,
                              10,   20, 300,     40, 640, 480,      0,   5000, nullptr};
    EXPECT_EQ(S_OK, control->SetParameter(VDPARAM_INIT, &one, nullptr));
    EXPECT_EQ(S_OK, control->SetParameter(VDPARAM_ASPECT, &aspect, nullptr));
    EXPECT_EQ(S_OK, control->SetParameter(VDPARAM_MOSAICS, &first, nullptr));
    EXPECT_EQ(S_OK, control->SetParameter(VDPARAM_TEXT_OVERLAYS, &text, nullptr));
    EXPECT_EQ(S_OK, control->SetParameter(VDPARAM_TRIMOUT, nullptr, nullptr));
    // An unknown code is refused but still journalled, so it is the sixth entry.
    EXPECT_EQ(E_INVALIDARG, control->SetParameter(0x1000001, nullptr, nullptr));

    // Fields are the record flattened to INT32 values, with each pointer written as 0. For the
    // mosaics only the first node's values are kept, {1, 2, 3, 4, 10, 0, 0, 0, -1}, while nodes
    // counts both. In the text record the two strings and the closing link become 0. A null input
    // leaves hadInput FALSE and no fields.
    struct Expected {
        DWORD code;
        BOOL hadInput;
        INT32 nodes;
        std::vector<INT32> fields;
    } const expected[] = {
        {VDPARAM_INIT, TRUE, 0, {1}},
        {VDPARAM_ASPECT, TRUE, 0, {16, 9, 1, 0x102030}},
        {VDPARAM_MOSAICS, TRUE, 2, {1, 2, 3, 4, 10, 0, 0, 0, -1}},
        {VDPARAM_TEXT_OVERLAYS,
         TRUE,
         1,
         {0, 3, 0, 6, 20, 0xFFFFFF, 255, 0, 0, 10, 20, 300, 40, 640, 480, 0, 5000, 0}},
        {VDPARAM_TRIMOUT, FALSE, 0, {}},
        {0x1000001, FALSE, 0, {}},
    };
    LONG count = 0;
    ASSERT_EQ(S_OK, journal->GetEntryCount(&count));
    // Must stop the test on a mismatch, because count bounds the index into expected below.
    ASSERT_EQ(6, count);
    for (LONG i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        VDJournalEntry e;
        ASSERT_EQ(S_OK, journal->GetEntry(i, &e));
        EXPECT_EQ(expected[i].code, e.code);
        EXPECT_EQ(expected[i].hadInput, e.hadInput);
        EXPECT_EQ(expected[i].nodes, e.nodeCount);
        EXPECT_EQ(expected[i].fields, std::vector<INT32>(e.fields, e.fields + e.fieldCount));
    }
    VDJournalEntry e;
    // Six entries have indexes 0 to 5, so 6 is the first one out of range.
    EXPECT_EQ(E_INVALIDARG, journal->GetEntry(6, &e));

    // No frame yet: no frame duration. The last-sample interface is held
    // until replaced.
    LONGLONG duration = 0;
    EXPECT_EQ(E_FAIL, control->SetParameter(VDPARAM_FRAME_DURATION, nullptr, &duration));
    // A missing output pointer is reported as such, even though there is no frame to measure
    // either.
    EXPECT_EQ(E_POINTER, control->SetParameter(VDPARAM_FRAME_DURATION, nullptr, nullptr));
    FakeLastSample last;
    EXPECT_EQ(S_OK, control->SetParameter(VDPARAM_LAST_SAMPLE, &last, nullptr));
    EXPECT_EQ(2, last.refs);
    // A null input drops the held interface, taking the count from 2 back to 1. This has to happen
    // before the fake goes out of scope, or the decoder would keep a pointer to a dead stack
    // object.
    EXPECT_EQ(S_OK, control->SetParameter(VDPARAM_LAST_SAMPLE, nullptr, nullptr));
    EXPECT_EQ(1, last.refs);

    auto* info = Query<IVideoDecoderInfo>(unk, IID_IVideoDecoderInfo);
    EXPECT_EQ(nullptr, info->GetVideoInfo());  // nothing connected
    EXPECT_EQ(S_OK, info->SetOption(0xFFFC));
    auto* notify = Query<VideoDecoderNotify>(unk, IID_VideoDecoderNotify);
    EXPECT_EQ(S_OK, notify->TitleChanged());
    LONG notifies = 0;
    EXPECT_EQ(S_OK, info->GetNotifyCount(&notifies));
    // The single TitleChanged call above, made through a different interface, is what this count
    // shows.
    EXPECT_EQ(1, notifies);

    // One release for each Query, then for unk, and finally the reference taken right after
    // creation.
    notify->Release();
    info->Release();
    journal->Release();
    control->Release();
    unk->Release();
    object->NonDelegatingRelease();
}

TEST(AudioDecoderControl, SlotsOneAndOneHundredTwoAnswer) {
    HRESULT hr = S_OK;
    CUnknown* object =
        outside_decoders::CreateDecoder<CAudioDecoderFilter, &CLSID_VelquinAudioDecoder>(nullptr,
                                                                                         &hr);
    ASSERT_NE(nullptr, object);
    object->NonDelegatingAddRef();
    IAudioDecoderControl* control = nullptr;
    ASSERT_EQ(S_OK, object->NonDelegatingQueryInterface(IID_IAudioDecoderControl,
                                                        reinterpret_cast<void**>(&control)));
    // The slots the player calls, by their place in the table.
    using SetOptionFn = HRESULT (*)(IAudioDecoderControl*, DWORD);
    using LevelFn = HRESULT (*)(IAudioDecoderControl*, INT32*, INT32*);
    // A COM interface pointer points at an object whose first word is the address of its method
    // table.
    void** table = *reinterpret_cast<void***>(control);
    // Entries 0 to 2 belong to IUnknown, so the interface's first own method is at index 3.
    EXPECT_EQ(S_OK, reinterpret_cast<SetOptionFn>(table[3])(control, 17));
    // Starting at -1 proves that the call wrote the 0 expected below.
    INT32 count = -1, levels[8] = {};
    // The 102nd own method is 101 places after the first: 3 + 101 = index 104.
    EXPECT_EQ(S_OK, reinterpret_cast<LevelFn>(table[3 + 101])(control, &count, levels));
    EXPECT_EQ(0, count);  // nothing decoded yet
    // A null count is refused even when the levels buffer is valid.
    EXPECT_EQ(E_POINTER, control->GetSoundLevel(nullptr, levels));
    control->Release();
    object->NonDelegatingRelease();
}

}  // namespace
