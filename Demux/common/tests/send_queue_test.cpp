// The send queue: order of samples, segments and end of stream downstream,
// and what a flush drops.
#include <gtest/gtest.h>

#include "demux/send_queue.h"
#include "demux/sequential_allocator.h"
#include "testsupport/fault_reader.h"
#include "testsupport/recording_sink.h"

namespace {

using demux::AllocatorMode;
using demux::CSendQueue;
using demux::CSequentialAllocator;
using testsupport::RecordingSink;
using testsupport::SinkRecord;

struct QueueRig {
    explicit QueueRig(demux::ISendQueueHooks* hooks = nullptr) {
        // The sink takes samples only on a connected pin; the source just connects.
        source = testsupport::FaultPushSource::Create(std::vector<BYTE>(16));
        sink = RecordingSink::Create();
        EXPECT_EQ(S_OK, source->Output()->Connect(sink->Input(), nullptr));
        EXPECT_EQ(S_OK, sink->Run(0));
        HRESULT hr = S_OK;
        alloc = new CSequentialAllocator(AllocatorMode::Ring, true, &hr);
        alloc->AddRef();
        ALLOCATOR_PROPERTIES want{16, 64, 1, 0}, got{};
        alloc->SetProperties(&want, &got);
        alloc->Commit();
        queue = std::make_unique<CSendQueue>(sink->Input(), hooks, &hr);
        EXPECT_EQ(S_OK, hr);
    }
    ~QueueRig() {
        queue.reset();
        sink->Stop();
        alloc->Decommit();
        alloc->Release();
        source->Output()->Disconnect();
        sink->Input()->Disconnect();
        EXPECT_EQ(0u, sink->Release());
        EXPECT_EQ(0u, source->Release());
    }
    void Send(REFERENCE_TIME start) {
        IMediaSample* s = nullptr;
        ASSERT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, 0));
        REFERENCE_TIME stop = start + 1;
        s->SetTime(&start, &stop);
        s->SetActualDataLength(8);
        queue->Receive(s);  // the queue keeps the reference
    }
    testsupport::FaultPushSource* source;
    RecordingSink* sink;
    CSequentialAllocator* alloc;
    std::unique_ptr<CSendQueue> queue;
};

TEST(SendQueue, DeliversSamplesSegmentsAndEndOfStreamInQueueOrder) {
    QueueRig rig;
    rig.queue->NewSegment(100, 900, 1.0);
    rig.Send(100);
    rig.Send(200);
    rig.queue->NewSegment(500, 900, 2.0);
    rig.Send(500);
    rig.queue->EndOfStream();
    ASSERT_TRUE(rig.sink->WaitForEndOfStream());
    SinkRecord r = rig.sink->Record();
    ASSERT_EQ(3u, r.samples.size());
    ASSERT_EQ(2u, r.segments.size());
    EXPECT_EQ(0, r.samples[0].segment);
    EXPECT_EQ(0, r.samples[1].segment);
    EXPECT_EQ(1, r.samples[2].segment);
    EXPECT_EQ(2.0, r.segments[1].rate);
    EXPECT_EQ(500, r.samples[2].start);
    EXPECT_EQ(500, rig.queue->LastStart());
    EXPECT_TRUE(rig.queue->HasEnded());
}

TEST(SendQueue, FlushDropsWhatIsQueuedAndTheQueueWorksAfterIt) {
    QueueRig rig;
    rig.sink->Block(true);  // the first sample stays in Receive
    rig.Send(1);
    ASSERT_TRUE(rig.sink->WaitForSamples(1));
    rig.Send(2);
    rig.Send(3);
    rig.queue->EndOfStream();
    rig.queue->BeginFlush();  // reaches the sink, which lets the blocked call go
    rig.queue->EndFlush();
    EXPECT_EQ(0, rig.queue->QueuedCount());
    EXPECT_EQ(0, rig.queue->LastStart());
    rig.sink->Block(false);
    rig.Send(4);
    rig.queue->EndOfStream();
    ASSERT_TRUE(rig.sink->WaitForEndOfStream());
    SinkRecord r = rig.sink->Record();
    ASSERT_EQ(2u, r.samples.size());
    EXPECT_EQ(4, r.samples[1].start);
    EXPECT_EQ(1, r.beginFlushes);
    EXPECT_EQ(1, r.endFlushes);
    EXPECT_EQ(1, r.endOfStreams);
}

// Holds the queue's thread after its first send until released.
class HoldAfterFirstSend : public demux::ISendQueueHooks {
public:
    void BeforeSend(IMediaSample*, REFERENCE_TIME, bool, int) override {}
    void AfterSend(IMediaSample*, bool, HRESULT) override {
        if (sends_++ == 0) release_.Wait(testsupport::kSinkWaitMs);  // bounded: a failed test ends
    }
    void Release() { release_.Set(); }

private:
    int sends_ = 0;
    CAMEvent release_{TRUE};
};

// A sample read while the queue flushes (a pull thread not yet stopped)
// is dropped at once: kept, it could be sent after the flush, ahead of the
// new segment.
TEST(SendQueue, SampleHandedOverDuringAFlushIsDroppedAtOnce) {
    HoldAfterFirstSend hold;
    QueueRig rig(&hold);
    rig.Send(1);
    ASSERT_TRUE(rig.sink->WaitForSamples(1));
    rig.queue->BeginFlush();
    rig.Send(2);  // the thread is held: only the queue can drop it
    EXPECT_EQ(0, rig.queue->QueuedCount());
    hold.Release();
    rig.queue->EndFlush();
    rig.queue->NewSegment(3, 900, 1.0);
    rig.Send(3);
    rig.queue->EndOfStream();
    ASSERT_TRUE(rig.sink->WaitForEndOfStream());
    SinkRecord r = rig.sink->Record();
    ASSERT_EQ(2u, r.samples.size());
    EXPECT_EQ(1, r.samples[0].start);
    EXPECT_EQ(3, r.samples[1].start);
}

}  // namespace
