// The push framework with a scripted filter: delivery order and flags, the
// pre-delivery hook's answers, the end of the data and failures, seeking
// requests through the pins.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "dvdnavbase/nav_filter.h"
#include "dvdnavbase/puller.h"
#include "testsupport/recording_sink.h"

namespace {

using testsupport::RecordingSink;
using testsupport::SinkRecord;

// Fills each buffer with a numbered pack for pin (n % pins); ends after
// `count` packs with `endResult`.
class ScriptedFilter final : public CBaseNavFilter {
public:
    ScriptedFilter(int pins, int count, HRESULT endResult, HRESULT* phr)
        : CBaseNavFilter(nullptr, phr), count_(count), endResult_(endResult) {
        static const char16_t* names[] = {u"Video", u"Audio", u"Subtitle"};
        for (int i = 0; i < pins; ++i) {
            // The filter itself is the hook's context, which is how the static PreDeliver reaches
            // dropAt_ and failAt_.
            NavHookRecord hooks{&ScriptedFilter::PreDeliver, nullptr, 0, this};
            CNavOutputPin* pin = AddPin(names[i], hooks);
            CMediaType mt;
            mt.SetType(&MEDIATYPE_Stream);
            mt.SetSubtype(&MEDIASUBTYPE_NULL);
            pin->SetOfferedType(mt);
            pins_.push_back(pin);
        }
    }
    // Clearing m_end lets the pull loop run, as it tests the flag before each buffer. The counter
    // lets a test check how often streaming was prepared.
    BOOL PrepareStreaming() override {
        m_end = 0;
        ++prepared_;
        return TRUE;
    }
    // Runs on the pull thread, once per buffer; any result but S_OK ends the loop. With two pins,
    // pack 5 goes to pin 1 stamped 5000 to 5001.
    HRESULT ProcessSample(IMediaSample* sample) override {
        if (m_end) return 1;
        if (next_ == count_) {
            // Only the ordinary end sets m_end. A failure code is returned with the flag clear, so
            // the loop takes its error path.
            if (endResult_ == 1) m_end = 1;
            return endResult_;
        }
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        std::memset(p, 0, kNavBufferSize);
        int n = next_++;
        // One byte holds the number, so it wraps: pack 256 carries 0 again. Tests that use dropAt_
        // or failAt_ keep the count below that.
        p[0] = static_cast<BYTE>(n);
        CNavOutputPin* pin = pins_[n % pins_.size()];
        REFERENCE_TIME t = n * 1000;
        // The first pins_.size() packs open a segment, which gives each pin exactly one. The
        // result is not looked at, so a hook that ends one pin's stream does not stop the script.
        pin->DeliverSample(t, t + 1, n < static_cast<int>(pins_.size()), TRUE, sample);
        return S_OK;
    }
    // Only the first pin may seek; the seeking test relies on the second being turned down.
    BOOL CanSeek(CNavOutputPin* pin) override { return pin == pins_[0]; }
    HRESULT SeekTo(REFERENCE_TIME start, REFERENCE_TIME stop) override {
        seeks_.push_back({start, stop});
        return S_OK;
    }

    // Zero drops the sample, a negative answer ends the pin's stream, and a positive one is the
    // byte count the sink sees, which the first test checks as 2048.
    static LONG PreDeliver(IMediaSample* sample, void* context) {
        auto* self = static_cast<ScriptedFilter*>(context);
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        if (p[0] == self->dropAt_) return 0;
        if (p[0] == self->failAt_) return -1;
        return 2048;
    }

    std::vector<CNavOutputPin*> pins_;
    int count_;
    HRESULT endResult_;
    int next_ = 0;
    std::atomic<int> prepared_{0};
    // No byte equals -1, so both hooks stay off until a test sets a pack number.
    int dropAt_ = -1, failAt_ = -1;
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> seeks_;
};

// Holds one reference on the filter and one on each sink, all given back in the destructor. Each
// pin is joined to the sink with the same index.
struct Rig {
    Rig(int pins, int count, HRESULT endResult = 1) {
        HRESULT hr = S_OK;
        filter = new ScriptedFilter(pins, count, endResult, &hr);
        filter->NonDelegatingAddRef();
        EXPECT_EQ(hr, S_OK);
        for (int i = 0; i < pins; ++i) {
            sinks.push_back(RecordingSink::Create());
            EXPECT_EQ(S_OK, filter->pins_[i]->Connect(sinks[i]->Input(), nullptr));
        }
    }
    void Run() {
        // Sinks run first so that they are ready when the filter's first sample arrives.
        for (RecordingSink* s : sinks) ASSERT_EQ(S_OK, s->Run(0));
        ASSERT_EQ(S_OK, filter->Run(0));
    }
    ~Rig() {
        for (RecordingSink* s : sinks) s->Stop();
        // The filter has to be stopped before its pins are disconnected, since DirectShow pins
        // refuse to disconnect while running. Both ends are disconnected because each holds a
        // reference to the other.
        filter->Stop();
        for (size_t i = 0; i < sinks.size(); ++i) {
            filter->pins_[i]->Disconnect();
            sinks[i]->Input()->Disconnect();
            sinks[i]->Release();
        }
        filter->NonDelegatingRelease();
    }
    ScriptedFilter* filter;
    std::vector<RecordingSink*> sinks;
};

}  // namespace

TEST(NavBase, DeliversInOrderAndEndsEachPinOnce) {
    // Forty packs over two pins make twenty each. Sample i on a pin is pack 2 * i + pin, so sample
    // 3 on pin 1 is pack 7 and starts at 7000.
    Rig rig(2, 40);
    rig.Run();
    for (RecordingSink* s : rig.sinks) ASSERT_TRUE(s->WaitForEndOfStream(1));
    for (size_t pin = 0; pin < 2; ++pin) {
        SinkRecord r = rig.sinks[pin]->Record();
        ASSERT_EQ(r.samples.size(), 20u);
        EXPECT_EQ(r.endOfStreams, 1);
        ASSERT_EQ(r.segments.size(), 1u);
        for (size_t i = 0; i < r.samples.size(); ++i) {
            const auto& s = r.samples[i];
            EXPECT_EQ(s.size, 2048);
            EXPECT_EQ(s.start, REFERENCE_TIME(2 * i + pin) * 1000);
            EXPECT_EQ(s.stop, s.start + 1);
            EXPECT_TRUE(s.sync);
            EXPECT_EQ(s.discontinuity, i == 0);
            EXPECT_EQ(s.typeChanged, i == 0);
        }
    }
    EXPECT_EQ(rig.filter->prepared_.load(), 1);
}

TEST(NavBase, HookAnswersDropOrEndTheStream) {
    Rig rig(1, 10);
    rig.filter->dropAt_ = 3;
    rig.filter->failAt_ = 6;
    rig.Run();
    // Two ends are awaited because the stream goes on after the hook's: packs 7, 8 and 9 still
    // arrive before the data's own end. Pack 3 is missing as dropped, pack 6 as the one that
    // failed.
    ASSERT_TRUE(rig.sinks[0]->WaitForEndOfStream(2));
    SinkRecord r = rig.sinks[0]->Record();
    std::vector<REFERENCE_TIME> starts;
    for (const auto& s : r.samples) starts.push_back(s.start / 1000);
    EXPECT_EQ(starts, (std::vector<REFERENCE_TIME>{0, 1, 2, 4, 5, 7, 8, 9}));
    EXPECT_EQ(r.endOfStreams, 2) << "the failing hook's and the data's end";
}

TEST(NavBase, FailureEndsTheLoopWithEndOfStream) {
    // Packs 0, 2 and 4 go to the first pin and 1 and 3 to the second before E_FAIL. Both sinks
    // must still see an end of stream, and nothing already queued may be lost.
    Rig rig(2, 5, E_FAIL);
    rig.Run();
    for (RecordingSink* s : rig.sinks) ASSERT_TRUE(s->WaitForEndOfStream(1));
    EXPECT_EQ(rig.sinks[0]->Record().samples.size() + rig.sinks[1]->Record().samples.size(), 5u);
}

TEST(NavBase, SlowDownstreamStarvesThePuller) {
    Rig rig(1, 1000);
    rig.sinks[0]->Block(true);
    rig.Run();
    ASSERT_TRUE(rig.sinks[0]->WaitForSamples(1));
    // Every buffer ends up queued behind the blocked sink.
    for (int i = 0; i < 500 && !rig.filter->m_starved; ++i) Sleep(10);
    EXPECT_EQ(rig.filter->m_starved.load(), 1);
    rig.sinks[0]->Block(false);
    rig.sinks[0]->ReleaseHeld();
    ASSERT_TRUE(rig.sinks[0]->WaitForEndOfStream(1));
    // The flag is cleared whenever GetBuffer returns, so it must read zero once the stream is
    // over. All 1000 packs arriving shows that waiting for buffers loses none.
    EXPECT_EQ(rig.filter->m_starved.load(), 0);
    EXPECT_EQ(rig.sinks[0]->Record().samples.size(), 1000u);
}

TEST(NavBase, SeekingRequestsReachTheFilterFromItsSeekingPin) {
    // The filter is never run here; SetPositions is called directly and the filter just records
    // what reaches it.
    Rig rig(2, 0);
    IMediaSeeking* video = nullptr;
    IMediaSeeking* audio = nullptr;
    ASSERT_EQ(S_OK, rig.filter->pins_[0]->QueryInterface(IID_IMediaSeeking, (void**)&video));
    ASSERT_EQ(S_OK, rig.filter->pins_[1]->QueryInterface(IID_IMediaSeeking, (void**)&audio));
    LONGLONG start = 500, stop = 900;
    struct Case {
        IMediaSeeking* seeking;
        DWORD startFlags, stopFlags;
        HRESULT expected;
        bool seeks;
        LONGLONG wantStop;
    } cases[] = {
        {video, AM_SEEKING_AbsolutePositioning, AM_SEEKING_AbsolutePositioning, S_OK, true, 900},
        {video, AM_SEEKING_AbsolutePositioning, AM_SEEKING_NoPositioning, S_OK, true, -1},
        {video, AM_SEEKING_RelativePositioning, AM_SEEKING_NoPositioning, E_INVALIDARG, false, 0},
        {video, AM_SEEKING_AbsolutePositioning, AM_SEEKING_RelativePositioning, E_INVALIDARG, false,
         0},
        {audio, AM_SEEKING_AbsolutePositioning, AM_SEEKING_AbsolutePositioning, S_OK, false, 0},
    };
    // The list is cleared per case, so its size shows whether this very call reached SeekTo. The
    // audio case expects S_OK with no seek.
    for (const Case& c : cases) {
        rig.filter->seeks_.clear();
        EXPECT_EQ(c.seeking->SetPositions(&start, c.startFlags, &stop, c.stopFlags), c.expected);
        ASSERT_EQ(rig.filter->seeks_.size(), c.seeks ? 1u : 0u);
        if (c.seeks) {
            EXPECT_EQ(rig.filter->seeks_[0], std::make_pair(start, c.wantStop));
        }
    }
    // A start flag without a start value is refused before the filter is asked.
    EXPECT_EQ(video->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_POINTER);
    DWORD caps = 0;
    EXPECT_EQ(S_OK, video->GetCapabilities(&caps));
    EXPECT_EQ(caps, 0x3Fu);
    video->Release();
    audio->Release();
}

TEST(NavBase, PinsAndMediaTypes) {
    Rig rig(3, 0);
    EXPECT_EQ(rig.filter->GetPinCount(), 3);
    EXPECT_EQ(rig.filter->GetPin(3), nullptr);
    EXPECT_EQ(rig.filter->GetPin(-1), nullptr);
    CMediaType mt;
    // SetOfferedType left exactly one type, so position 1 is already past the end.
    EXPECT_EQ(rig.filter->pins_[0]->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
    CMediaType other;
    other.SetType(&MEDIATYPE_Video);
    EXPECT_EQ(rig.filter->pins_[0]->CheckMediaType(&other), S_FALSE);
}
