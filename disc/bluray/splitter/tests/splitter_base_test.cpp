// The Blu-ray push framework with a scripted filter: the region allocator's
// order and wrap, the queue's flush and failure rules, seeking through the
// pins, and the loop's end and restart.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "bdsplitter/puller.h"
#include "bdsplitter/sequential_allocator.h"
#include "bdsplitter/splitter_filter.h"
#include "testsupport/recording_sink.h"

namespace {

using testsupport::RecordingSink;
using testsupport::SinkRecord;

constexpr LONG kPacketBytes = 100;

// Writes numbered 100-byte packets into the pending bytes, alternating
// between its pins, and answers `endResult` after `count` packets.
class ScriptedSplitter final : public CBaseSplitterFilter {
public:
    // CreateAllocator stands in the body because it calls OnAllocatorReady, which fills notify_;
    // by then the members are initialised.
    ScriptedSplitter(int pins, int count, HRESULT endResult)
        : CBaseSplitterFilter(nullptr, GUID_NULL),
          pinCount_(pins),
          count_(count),
          endResult_(endResult) {
        CreateAllocator();
    }
    // Called here and not left to the base destructor, so that the pull thread has ended before
    // the members that ParseData uses are destroyed.
    ~ScriptedSplitter() override { ReleaseResources(); }

    HRESULT OnAllocatorReady() override {
        static const char16_t* names[] = {u"Video", u"Audio", u"Other"};
        // Number 2 is the one DeliverSample treats as audio. "Other" matches no slot name. Both
        // tables hold three entries, so pinCount_ may not exceed 3.
        static const int numbers[] = {0, 2, 5};
        for (int i = 0; i < pinCount_; ++i) {
            CStreamNotify* n = AddPin(names[i], nullptr, numbers[i]);
            if (!n) return E_FAIL;
            CMediaType mt;
            mt.SetType(&MEDIATYPE_Stream);
            mt.SetSubtype(&MEDIASUBTYPE_NULL);
            n->AddMediaType(&mt);
            notify_.push_back(n);
        }
        return S_OK;
    }
    HRESULT BeginFlush() override {
        ++flushes_;
        for (CSplitterOutputPin* pin : m_pins)
            if (pin->IsConnected()) pin->DeliverBeginFlush();
        return S_OK;
    }
    // The pins are released from the flush first; the base class then drops the pending bytes, for
    // which it waits until a running parse pass has ended.
    HRESULT EndFlush() override {
        for (CSplitterOutputPin* pin : m_pins)
            if (pin->IsConnected()) pin->DeliverEndFlush();
        return CBaseSplitterFilter::EndFlush();
    }
    HRESULT ParseData(BYTE* data, LONG count, LONG* consumed) override {
        // The exchange lets one pass only take the hold; later passes run straight through.
        if (holdParse_.exchange(false)) {
            inParse_ = true;
            while (!releaseParse_) Sleep(1);
        }
        LONG used = 0;
        // Takes whole packets only. Of 250 bytes two packets are used and 50 bytes stay pending.
        while (count - used >= kPacketBytes) {
            // Checked only when a full packet is at hand, so the end result comes with the first
            // packet beyond count_. A test may raise count_ while the filter is stopped, and
            // numbering then goes on from next_.
            if (next_ == count_) {
                *consumed = used;
                return endResult_;
            }
            BYTE* p = data + used;
            std::memset(p, 0, kPacketBytes);
            const int n = next_++;
            p[0] = static_cast<BYTE>(n);
            // Packets are 1000 units apart. The highest number in these tests, 999,999, gives
            // 999,999,000, which still fits the int product.
            REFERENCE_TIME t = n * 1000 + timeOffset_;
            // With two pins, even numbers go to the first and odd ones to the second. n <
            // pinCount_ is true for the first packet of each pin, so exactly that one carries the
            // media type.
            lastDeliver_ = notify_[n % notify_.size()]->DeliverSample(p, kPacketBytes, t, t + 1,
                                                                      n < pinCount_, true, false);
            used += kPacketBytes;
        }
        *consumed = used;
        return S_OK;
    }
    BOOL CanSeek(CSplitterOutputPin* pin) override { return pin == Slot(SLOT_VIDEO); }
    HRESULT SeekTo(int kind, REFERENCE_TIME* current, REFERENCE_TIME* stop) override {
        // -2 records a null stop pointer, apart from the -1 that SetPositions passes for "no stop
        // given".
        seeks_.push_back({kind, *current, stop ? *stop : -2});
        return seekResult_;
    }
    HRESULT SetRate(double) override { return S_FALSE; }
    LONG PreDeliver(IMediaSample* sample) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        return sample->GetActualDataLength();
    }
    CSplitterOutputPin* PinAt(int i) { return static_cast<CSplitterOutputPin*>(GetPin(i)); }

    struct Seek {
        int kind;
        REFERENCE_TIME start, stop;
    };
    int pinCount_;
    int count_;
    HRESULT endResult_;
    // Atomic because the pull thread counts while the test thread reads.
    std::atomic<int> next_{0};
    std::atomic<int> flushes_{0};
    std::vector<CStreamNotify*> notify_;
    std::vector<Seek> seeks_;
    HRESULT seekResult_ = S_OK;
    REFERENCE_TIME timeOffset_ = 0;  // added to every packet's time
    // Result of the latest DeliverSample, through which a test sees the queue refuse or accept
    // packets.
    std::atomic<HRESULT> lastDeliver_{S_OK};
    // Holds the next parse pass inside ParseData until released.
    std::atomic<bool> holdParse_{false}, inParse_{false}, releaseParse_{false};
};

// A filter with one recording sink per pin, connected but not yet running. Tests that need another
// sink behaviour pass options.
struct Rig {
    Rig(int pins, int count, HRESULT endResult = S_END_OF_STREAM,
        const testsupport::SinkOptions& options = {}) {
        filter = new ScriptedSplitter(pins, count, endResult);
        // Takes the reference that the destructor gives back; that last release deletes the
        // filter.
        filter->NonDelegatingAddRef();
        for (int i = 0; i < pins; ++i) {
            sinks.push_back(RecordingSink::Create(options));
            EXPECT_EQ(S_OK, filter->PinAt(i)->Connect(sinks[i]->Input(), nullptr));
        }
    }
    // The sinks run first, so that they accept samples when the pull thread starts to deliver.
    void Run() {
        for (RecordingSink* s : sinks) ASSERT_EQ(S_OK, s->Run(0));
        ASSERT_EQ(S_OK, filter->Run(0));
    }
    // The sinks stop first, which frees a delivery thread held inside one of them; stopping the
    // filter could otherwise wait for that thread. Pins can be disconnected only when both sides
    // are stopped, and the filter goes last because it owns its pins.
    ~Rig() {
        for (RecordingSink* s : sinks) s->Stop();
        filter->Stop();
        for (size_t i = 0; i < sinks.size(); ++i) {
            filter->PinAt(static_cast<int>(i))->Disconnect();
            sinks[i]->Input()->Disconnect();
            sinks[i]->Release();
        }
        filter->NonDelegatingRelease();
    }
    ScriptedSplitter* filter;
    std::vector<RecordingSink*> sinks;
};

// A committed region of `count` buffers of 100 bytes.
struct Region {
    explicit Region(LONG count) {
        HRESULT hr = S_OK;
        allocator = new CSequentialAllocator(&hr);
        allocator->AddRef();
        ALLOCATOR_PROPERTIES want{count, 100, 1, 0}, got{};
        EXPECT_EQ(S_OK, allocator->SetProperties(&want, &got));
        // Commit creates the buffers, so addresses are valid only from here on.
        EXPECT_EQ(S_OK, allocator->Commit());
    }
    ~Region() {
        allocator->Decommit();
        allocator->Release();
    }
    // Blocks while the next buffer in order is still out, even if others are free.
    IMediaSample* Get() {
        IMediaSample* s = nullptr;
        EXPECT_EQ(S_OK, allocator->GetBuffer(&s, nullptr, nullptr, 0));
        return s;
    }
    static BYTE* At(IMediaSample* s) {
        BYTE* p = nullptr;
        s->GetPointer(&p);
        return p;
    }
    CSequentialAllocator* allocator;
};

}  // namespace

TEST(BdSplitterAllocator, AFreeBufferOutOfOrderStillWaits) {
    Region region(3);
    IMediaSample* a = region.Get();
    IMediaSample* b = region.Get();
    IMediaSample* c = region.Get();
    b->Release();  // free, but the next in order is a
    c->Release();
    // The waiter writes and the test thread reads, so the pointer is atomic.
    std::atomic<IMediaSample*> got{nullptr};
    std::thread waiter([&] {
        IMediaSample* s = nullptr;
        if (region.allocator->GetBuffer(&s, nullptr, nullptr, 0) == S_OK) got = s;
    });
    // Gives the waiter time to take b or c wrongly; a null result afterwards shows that it is
    // still blocked.
    Sleep(100);
    EXPECT_EQ(got.load(), nullptr);
    // Read before the release, after which the sample belongs to the waiter.
    BYTE* first = Region::At(a);
    a->Release();
    waiter.join();
    ASSERT_NE(got.load(), nullptr);
    EXPECT_EQ(Region::At(got.load()), first);
    got.load()->Release();
}

TEST(BdSplitterAllocator, PartlyConsumedBufferGoesWholeAndDataResumeOnABoundary) {
    Region region(3);
    IMediaSample* a = region.Get();
    BYTE* base = Region::At(a);
    region.allocator->AddFilled(a, 100, false);
    // The test gives up its own reference; the allocator keeps the buffer as long as bytes in it
    // are pending.
    a->Release();
    region.allocator->Consume(40);
    // 40 + 50 = 90 bytes consumed, so the last 10 are left at base + 90.
    region.allocator->Consume(60 - 10);
    BYTE* start = nullptr;
    LONG pending = 0;
    region.allocator->Pending(&start, &pending);
    EXPECT_EQ(start, base + 90);
    EXPECT_EQ(pending, 10);
    region.allocator->Consume(10);
    // Everything consumed: buffer a returns whole, the next data start at b.
    IMediaSample* b = region.Get();
    EXPECT_EQ(Region::At(b), base + 100);
    region.allocator->AddFilled(b, 100, false);
    b->Release();
    region.allocator->Pending(&start, &pending);
    EXPECT_EQ(start, base + 100);
    EXPECT_EQ(pending, 100);
    region.allocator->Flush();
}

TEST(BdSplitterAllocator, PendingBytesReachingTheEndMoveToTheStartOnABoundary) {
    Region region(3);
    BYTE* base = nullptr;
    for (int i = 0; i < 3; ++i) {
        IMediaSample* s = region.Get();
        if (!base) base = Region::At(s);
        // Each buffer gets its own letter, so the moved bytes can be told apart: the third buffer
        // is all 'c'.
        std::memset(Region::At(s), 'a' + i, 100);
        region.allocator->AddFilled(s, 100, false);
        s->Release();
    }
    // Leaves 30 bytes at base + 270, the very end of the 300-byte region, with no room behind them
    // for the next buffer.
    region.allocator->Consume(270);
    BYTE* start = nullptr;
    LONG pending = 0;
    region.allocator->Pending(&start, &pending);
    EXPECT_EQ(pending, 30);
    // 100 - 30 = 70: moved there, the bytes end at base + 100, so the buffer that comes next
    // continues them without a gap.
    EXPECT_EQ(start, base + 70) << "the pending bytes end exactly on the first boundary";
    EXPECT_EQ(std::vector<BYTE>(start, start + 30), std::vector<BYTE>(30, 'c'));
    IMediaSample* next = region.Get();
    // The moved bytes occupy the first buffer, so the second is handed out.
    EXPECT_EQ(Region::At(next), base + 100);
    next->Release();
    region.allocator->Flush();
}

// Packets before the segment start (negative times after a seek) are marked
// preroll: the decoder decodes them and shows none.
TEST(BdSplitterBase, DeliversInOrderAndEndsEachPinOnce) {
    Rig rig(2, 40);
    // Packet n gets the time n * 1000 - 10500. Packet 10 is at -500 and still preroll, packet 11
    // is at 500 and shown: six preroll samples on the first pin and five on the second.
    rig.filter->timeOffset_ = -10500;
    rig.Run();
    for (RecordingSink* s : rig.sinks) ASSERT_TRUE(s->WaitForEndOfStream(1));
    for (size_t pin = 0; pin < 2; ++pin) {
        SinkRecord r = rig.sinks[pin]->Record();
        ASSERT_EQ(r.samples.size(), 20u);
        EXPECT_EQ(r.endOfStreams, 1);
        for (size_t i = 0; i < r.samples.size(); ++i) {
            EXPECT_EQ(r.samples[i].size, kPacketBytes);
            // Sample i of a pin is packet 2 * i + pin, since the two pins take turns.
            EXPECT_EQ(r.samples[i].start, REFERENCE_TIME(2 * i + pin) * 1000 - 10500);
            EXPECT_EQ(r.samples[i].preroll, r.samples[i].start < 0) << i;
            EXPECT_EQ(r.samples[i].typeChanged, i == 0);
        }
    }
}

TEST(BdSplitterBase, ParseStopEndsTheLoopAndStopPauseStartItAgain) {
    Rig rig(1, 5, S_FALSE);
    rig.Run();
    ASSERT_TRUE(rig.sinks[0]->WaitForSamples(5));
    // Time for a wrongly sent end of stream to arrive before the check for none.
    Sleep(50);
    EXPECT_EQ(rig.sinks[0]->Record().endOfStreams, 0) << "S_FALSE ends reading, not the stream";
    ASSERT_EQ(S_OK, rig.filter->Stop());
    // Changed only while the pull thread is stopped, as count_ is not atomic.
    rig.filter->count_ = 8;
    ASSERT_EQ(S_OK, rig.filter->Pause());
    // Counts from the first run on: five samples before the stop and packets 5, 6 and 7 after it.
    ASSERT_TRUE(rig.sinks[0]->WaitForSamples(8));
    EXPECT_EQ(rig.filter->next_.load(), 8);
}

TEST(BdSplitterBase, QueueFlushForwardsOnlyAfterData) {
    Rig rig(1, 1, S_FALSE);
    rig.Run();
    ASSERT_TRUE(rig.sinks[0]->WaitForSamples(1));
    CSplitterOutputPin* pin = rig.filter->PinAt(0);
    pin->DeliverBeginFlush();
    pin->DeliverEndFlush();
    // One, although Pause has flushed as well: that flush met a queue that had received nothing
    // and was not passed on.
    EXPECT_EQ(rig.sinks[0]->Record().beginFlushes, 1);
    EXPECT_EQ(rig.sinks[0]->Record().endFlushes, 1);
    // Nothing received since that flush: the next one stays upstream.
    pin->DeliverBeginFlush();
    pin->DeliverEndFlush();
    EXPECT_EQ(rig.sinks[0]->Record().beginFlushes, 1);
    EXPECT_EQ(rig.sinks[0]->Record().endFlushes, 1);
}

// A downstream pin that holds the queue thread inside EndOfStream (a decoder
// draining into a paused renderer) lets go on a flush: the flush must reach it.
TEST(BdSplitterBase, AFlushReachesADownstreamHeldInEndOfStream) {
    testsupport::SinkOptions options;
    options.holdEndOfStream = true;
    options.completeOnEndOfStream = false;
    Rig rig(1, 3, S_END_OF_STREAM, options);
    rig.Run();
    ASSERT_TRUE(rig.sinks[0]->WaitForEndOfStream(1));
    CSplitterOutputPin* pin = rig.filter->PinAt(0);
    std::atomic<bool> flushed{false};
    // Runs on its own thread, so a flush that hangs fails the check below and does not freeze the
    // test.
    std::thread flush([&] {
        pin->DeliverBeginFlush();
        pin->DeliverEndFlush();
        flushed = true;
    });
    // Waits up to 10 seconds, but ends as soon as the flush is through.
    for (int i = 0; i < 1000 && !flushed; ++i) Sleep(10);
    EXPECT_TRUE(flushed) << "the flush waited for the queue thread";
    if (!flushed) rig.sinks[0]->Stop();  // lets the thread go so that the test ends
    flush.join();
    EXPECT_EQ(rig.sinks[0]->Record().beginFlushes, 1);
}

TEST(BdSplitterBase, FailedDeliveryIsRefusedUntilAFlush) {
    // A million packets is in effect an endless supply, so there is always a next delivery to be
    // refused or accepted.
    Rig rig(1, 1000000, S_OK);
    rig.sinks[0]->Block(true);
    rig.Run();
    ASSERT_TRUE(rig.sinks[0]->WaitForSamples(1));
    // A stopped sink refuses samples: the queue keeps that failure.
    rig.sinks[0]->Stop();
    // The failure shows up only in a later DeliverSample, because the queue delivers on its own
    // thread. Polls for up to 3 seconds.
    for (int i = 0; i < 300 && rig.filter->lastDeliver_ == S_OK; ++i) Sleep(10);
    EXPECT_TRUE(FAILED(rig.filter->lastDeliver_.load()));
    CSplitterOutputPin* pin = rig.filter->PinAt(0);
    EXPECT_TRUE(FAILED(pin->QueueResult()));
    ASSERT_EQ(S_OK, rig.sinks[0]->Run(0));
    // Running the sink again is not enough: the queue keeps its stored failure until this flush.
    rig.filter->BeginFlush();
    rig.filter->EndFlush();
    for (int i = 0; i < 300 && FAILED(rig.filter->lastDeliver_.load()); ++i) Sleep(10);
    EXPECT_EQ(rig.filter->lastDeliver_.load(), S_OK);
}

// A flush from another thread must not hand the pending bytes back while a
// parse pass still reads them (the pass would make samples over freed
// buffers).
TEST(BdSplitterBase, AFlushFromAnotherThreadWaitsForTheParsePass) {
    Rig rig(1, 1000000, S_OK);
    // Set before Run, so that the first parse pass is the one held.
    rig.filter->holdParse_ = true;
    rig.Run();
    for (int i = 0; i < 500 && !rig.filter->inParse_; ++i) Sleep(10);
    // Without a pass inside ParseData, the flush would have nothing to wait for and the test would
    // prove nothing.
    ASSERT_TRUE(rig.filter->inParse_);
    std::atomic<bool> flushed{false};
    std::thread flush([&] {
        rig.filter->BeginFlush();
        rig.filter->EndFlush();
        flushed = true;
    });
    // The flush thread should now be blocked in EndFlush on the receive lock.
    Sleep(50);
    EXPECT_FALSE(flushed) << "the flush dropped the bytes under a running parse";
    rig.filter->releaseParse_ = true;
    for (int i = 0; i < 500 && !flushed; ++i) Sleep(10);
    EXPECT_TRUE(flushed);
    flush.join();
}

TEST(BdSplitterBase, SetPositionsKindsAndRefusedPin) {
    // The filter is never run here; SetPositions reaches SeekTo without that.
    Rig rig(2, 0);
    IMediaSeeking* video = nullptr;
    IMediaSeeking* audio = nullptr;
    ASSERT_EQ(S_OK, rig.filter->PinAt(0)->QueryInterface(IID_IMediaSeeking, (void**)&video));
    ASSERT_EQ(S_OK, rig.filter->PinAt(1)->QueryInterface(IID_IMediaSeeking, (void**)&audio));
    LONGLONG start = 500, stop = 900;
    // One call each: the flags go in, seekResult is what SeekTo answers and expected what
    // SetPositions must return. The E_FAIL rows show that the seek's own result comes through.
    // Flags 5/0 must arrive as kind 4 with stop -1.
    struct Case {
        IMediaSeeking* seeking;
        DWORD startFlags, stopFlags;
        HRESULT seekResult, expected;
        int kind;  // 0: no seek
        LONGLONG wantStop;
    } cases[] = {
        {video, 1, 1, S_OK, S_OK, 1, 900},       {video, 1, 0, S_OK, S_OK, 1, -1},
        {video, 2, 0, E_FAIL, E_FAIL, 2, -1},    {video, 5, 0, S_OK, S_OK, 4, -1},
        {video, 7, 0, E_FAIL, E_FAIL, 6, -1},    {video, 4, 0, S_OK, E_INVALIDARG, 0, 0},
        {video, 1, 2, S_OK, E_INVALIDARG, 0, 0}, {video, 0, 0, S_OK, E_FAIL, 0, 0},
        {audio, 2, 0, S_OK, S_OK, 0, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the size check sees only this call: one seek, or none for
        // refused flags and for the audio pin.
        rig.filter->seeks_.clear();
        rig.filter->seekResult_ = c.seekResult;
        EXPECT_EQ(c.seeking->SetPositions(&start, c.startFlags, &stop, c.stopFlags), c.expected)
            << c.startFlags << "/" << c.stopFlags;
        ASSERT_EQ(rig.filter->seeks_.size(), c.kind ? 1u : 0u);
        if (c.kind) {
            EXPECT_EQ(rig.filter->seeks_[0].kind, c.kind);
            EXPECT_EQ(rig.filter->seeks_[0].stop, c.wantStop);
        }
    }
    // The flags are valid here, so the null position is what gets refused.
    EXPECT_EQ(video->SetPositions(nullptr, 1, nullptr, 0), E_POINTER);
    DWORD caps = 0;
    EXPECT_EQ(S_OK, video->GetCapabilities(&caps));
    EXPECT_EQ(caps, 0x1FFu);
    EXPECT_EQ(video->SetRate(2.0), S_FALSE);
    EXPECT_EQ(audio->SetRate(2.0), E_NOTIMPL);
    // The references from QueryInterface count on the filter, which would outlive the Rig without
    // these calls.
    video->Release();
    audio->Release();
}

TEST(BdSplitterBase, PinsSlotsAndMediaTypes) {
    // The pins are "Video", "Audio" and "Other" at list positions 0, 1 and 2; the position is
    // independent of the slot and of the pin number.
    Rig rig(3, 0);
    EXPECT_EQ(rig.filter->GetPinCount(), 3);
    EXPECT_EQ(rig.filter->GetPin(3), nullptr);
    EXPECT_EQ(rig.filter->GetPin(-1), nullptr);
    EXPECT_EQ(rig.filter->Slot(SLOT_VIDEO), rig.filter->PinAt(0));
    EXPECT_EQ(rig.filter->Slot(SLOT_AUDIO), rig.filter->PinAt(1));
    EXPECT_EQ(rig.filter->Slot(SLOT_MVPG), nullptr) << "\"Other\" fills no slot";
    CMediaType mt;
    // Each pin offers one type, so position 1 is already past the end.
    EXPECT_EQ(rig.filter->PinAt(0)->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(rig.filter->PinAt(0)->GetMediaType(-1, &mt), VFW_S_NO_MORE_ITEMS);
    CMediaType other;
    // The pins offer MEDIATYPE_Stream, so the major type alone is enough for a refusal.
    other.SetType(&MEDIATYPE_Video);
    EXPECT_EQ(rig.filter->PinAt(0)->CheckMediaType(&other), S_FALSE);
}
