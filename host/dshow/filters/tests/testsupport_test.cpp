// The shared test filters: the fault-injecting reader and push source and
// the recording sink behave as the tests of other filters rely on.
#include <gtest/gtest.h>

#include <thread>

#include "testsupport/fault_reader.h"
#include "testsupport/pull_sink.h"
#include "testsupport/recording_sink.h"

namespace {

using testsupport::FaultPushSource;
using testsupport::FaultReaderFilter;
using testsupport::FaultSpec;
using testsupport::ReadFault;
using testsupport::RecordingSink;

std::vector<BYTE> Counting(size_t n) {
    std::vector<BYTE> v(n);
    // The byte wraps at 256: 3, 10, 17 and so on to 255 at i = 36, then 6. As 7 is odd, the
    // pattern repeats only every 256 bytes, so data from a slightly wrong offset does not match.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + 3);
    return v;
}

template <class T>
T* Query(IUnknown* u, REFIID iid) {
    // The object must not be null here; a failed query shows as a null result.
    T* p = nullptr;
    u->QueryInterface(iid, reinterpret_cast<void**>(&p));
    return p;
}

TEST(FaultReader, SyncReadsFollowTheFaultTable) {
    struct Case {
        FaultSpec fault;
        LONGLONG pos;
        LONG len;
        HRESULT expect;
        LONG expectBytes;  // bytes equal to the source from pos
    };
    // A short fault at 5000 leaves 5000 - 4990 = 10 bytes of the read, just as the end of the data
    // at 10000 does for a read from 9990. An error at 300 fails the whole read from 250, and no
    // bytes are expected from it.
    const Case cases[] = {
        {{5000, ReadFault::kShort}, 0, 100, S_OK, 100},             // not covered
        {{5000, ReadFault::kShort}, 4990, 100, S_FALSE, 10},        // cut at the offset
        {{300, ReadFault::kError, E_ABORT}, 250, 100, E_ABORT, 0},  // failure answered
        {{300, ReadFault::kError, E_ABORT, 1}, 250, 100, E_ABORT, 0},
        {{0, ReadFault::kShort}, 9990, 100, S_FALSE, 10},  // end of data
    };
    for (const Case& c : cases) {
        // A new filter for each case keeps an unspent fault from reaching the next one.
        FaultReaderFilter* f = FaultReaderFilter::Create(Counting(10000));
        f->Bytes().AddFault(c.fault);
        IAsyncReader* r = Query<IAsyncReader>(f->Output(), IID_IAsyncReader);
        ASSERT_NE(r, nullptr);
        std::vector<BYTE> buf(c.len, 0xEE);
        EXPECT_EQ(r->SyncRead(c.pos, c.len, buf.data()), c.expect) << c.pos;
        const auto& src = f->Bytes().Bytes();
        for (LONG i = 0; i < c.expectBytes; ++i) ASSERT_EQ(buf[i], src[c.pos + i]) << i;
        if (c.fault.times == 1) {  // spent after one firing
            EXPECT_EQ(r->SyncRead(c.pos, c.len, buf.data()), S_OK);
        }
        r->Release();
        // A count of zero proves that nothing still holds the filter, so the reader interface has
        // to be released first.
        EXPECT_EQ(f->Release(), 0u);
    }
}

TEST(FaultReader, AsyncRequestsComeBackFilledAndFlushEndsABlockedRead) {
    FaultReaderFilter* f = FaultReaderFilter::Create(Counting(100000));
    // The offset lies in the third 32768-byte block (65536 to 98303), so the request for the
    // second block below completes untouched.
    f->Bytes().AddFault({70000, ReadFault::kBlockUntilFlush});
    IAsyncReader* r = Query<IAsyncReader>(f->Output(), IID_IAsyncReader);
    ALLOCATOR_PROPERTIES props{2, 32768, 1, 0};
    IMemAllocator* alloc = nullptr;
    ASSERT_EQ(r->RequestAllocator(nullptr, &props, &alloc), S_OK);
    ASSERT_EQ(alloc->Commit(), S_OK);
    LONGLONG total = 0, avail = 0;
    EXPECT_EQ(r->Length(&total, &avail), S_OK);
    EXPECT_EQ(total, 100000);

    IMediaSample* s = nullptr;
    ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    // IAsyncReader takes byte positions as sample times, each byte position multiplied by UNITS;
    // this asks for bytes 32768 up to 65536.
    REFERENCE_TIME start = REFERENCE_TIME{32768} * UNITS, stop = REFERENCE_TIME{65536} * UNITS;
    s->SetTime(&start, &stop);
    ASSERT_EQ(r->Request(s, 7), S_OK);
    IMediaSample* back = nullptr;
    DWORD_PTR user = 0;
    ASSERT_EQ(r->WaitForNext(5000, &back, &user), S_OK);
    EXPECT_EQ(back, s);
    EXPECT_EQ(user, 7u);
    BYTE* p = nullptr;
    back->GetPointer(&p);
    EXPECT_EQ(back->GetActualDataLength(), 32768);
    EXPECT_EQ(p[0], f->Bytes().Bytes()[32768]);
    // The one request has already been collected, so the wait can only run out.
    EXPECT_EQ(r->WaitForNext(10, &back, &user), VFW_E_TIMEOUT);

    // The next block covers the blocking offset; a flush lets it go.
    start = REFERENCE_TIME{65536} * UNITS;
    stop = REFERENCE_TIME{98304} * UNITS;
    s->SetTime(&start, &stop);
    ASSERT_EQ(r->Request(s, 8), S_OK);
    HRESULT waited = S_OK;
    std::thread t([&] { waited = r->WaitForNext(INFINITE, &back, &user); });
    // The flush must meet a read that is already blocked; without this wait it could come before
    // the thread got there.
    ASSERT_TRUE(f->Bytes().WaitBlocked(5000));
    EXPECT_EQ(r->BeginFlush(), S_OK);
    // The thread writes waited and back, so both are read only after the join.
    t.join();
    EXPECT_EQ(waited, VFW_E_WRONG_STATE);
    EXPECT_EQ(back, s);  // handed back so the caller can release it
    // Until EndFlush, new requests are refused, and a wait with nothing left to hand back returns
    // a null sample.
    EXPECT_EQ(r->Request(s, 9), VFW_E_WRONG_STATE);
    EXPECT_EQ(r->WaitForNext(0, &back, &user), VFW_E_WRONG_STATE);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(r->EndFlush(), S_OK);
    // The sample goes back to its allocator before the allocator is decommitted and released.
    s->Release();
    alloc->Decommit();
    alloc->Release();
    r->Release();
    EXPECT_EQ(f->Release(), 0u);
}

TEST(FaultReader, StopEndsABlockedRead) {
    FaultReaderFilter* f = FaultReaderFilter::Create(Counting(4096));
    f->Bytes().AddFault({100, ReadFault::kBlockUntilFlush});
    IAsyncReader* r = Query<IAsyncReader>(f->Output(), IID_IAsyncReader);
    // A connected pin is what a stop reaches; any input pin stands in for the puller.
    RecordingSink* puller = RecordingSink::Create();
    ASSERT_EQ(f->Output()->Connect(puller->Input(), nullptr), S_OK);
    ASSERT_EQ(f->Pause(), S_OK);
    std::vector<BYTE> buf(512);
    HRESULT hr = S_OK;
    std::thread t([&] { hr = r->SyncRead(0, 512, buf.data()); });
    // Stop is called only once the read is known to be blocked, so its failure code comes from the
    // stop and not from a reader that was never started.
    ASSERT_TRUE(f->Bytes().WaitBlocked(5000));
    EXPECT_EQ(f->Stop(), S_OK);
    t.join();
    EXPECT_EQ(hr, VFW_E_WRONG_STATE);
    // Disconnect clears just the side it is called on, so both pins need it before the two counts
    // can reach zero.
    f->Output()->Disconnect();
    puller->Input()->Disconnect();
    EXPECT_EQ(puller->Release(), 0u);
    r->Release();
    EXPECT_EQ(f->Release(), 0u);
}

// The base classes' puller over the reader, as splitters use it.
TEST(FaultReader, ServesThePullerAsyncAndSync) {
    for (BOOL sync : {FALSE, TRUE}) {
        for (bool fail : {false, true}) {
            FaultReaderFilter* f = FaultReaderFilter::Create(Counting(300000));
            if (fail) f->Bytes().AddFault({200000, ReadFault::kError, E_ABORT});
            {
                // The inner scope destroys the puller before the filter's last reference is
                // checked.
                testsupport::Puller c;
                ASSERT_EQ(c.Connect(f->Output(), nullptr, sync), S_OK);
                ASSERT_EQ(c.Active(), S_OK);
                ASSERT_TRUE(c.WaitForEnd());
                EXPECT_EQ(c.Inactive(), S_OK);
                if (fail) {
                    EXPECT_EQ(c.Error(), E_ABORT);
                    // How much arrived before the error depends on the size of the puller's reads,
                    // so only the upper bound is fixed: nothing from 200000 on.
                    EXPECT_LE(c.Bytes().size(), 200000u);
                } else {
                    EXPECT_EQ(c.Bytes(), Counting(300000)) << sync;
                    EXPECT_EQ(0, c.TimeErrors());
                }
                EXPECT_EQ(c.Disconnect(), S_OK);
            }
            EXPECT_EQ(f->Release(), 0u);
        }
    }
}

// Pairs a source with a sink for one run and owns a reference to each. Start connects and runs
// them, Finish stops them, takes the connection apart and checks that no reference is left.
struct PushRun {
    FaultPushSource* source;
    RecordingSink* sink;
    // The sink runs first so that it is ready when the source begins to push. A failed ASSERT
    // leaves this helper only; the test that called it goes on.
    void Start() {
        ASSERT_EQ(source->Output()->Connect(sink->Input(), nullptr), S_OK);
        ASSERT_EQ(sink->Run(0), S_OK);
        ASSERT_EQ(source->Run(0), S_OK);
    }
    void Finish() {  // downstream first, as a graph stops
        EXPECT_EQ(sink->Stop(), S_OK);
        EXPECT_EQ(source->Stop(), S_OK);
        source->Output()->Disconnect();
        sink->Input()->Disconnect();
        EXPECT_EQ(source->Release(), 0u);
        EXPECT_EQ(sink->Release(), 0u);
    }
};

TEST(RecordingSink, RecordsEverySampleOfAPushedStream) {
    testsupport::SinkOptions options;
    options.keepBytes = true;
    PushRun run{FaultPushSource::Create(Counting(10000), nullptr, 4096),
                RecordingSink::Create(options)};
    // The fault fires once, so the source can carry on past 9000 and deliver the remaining 1000
    // bytes.
    run.source->Bytes().AddFault({9000, ReadFault::kShort, E_FAIL, 1});
    run.Start();
    ASSERT_TRUE(run.sink->WaitForEndOfStream());
    const testsupport::SinkRecord rec = run.sink->Record();
    ASSERT_EQ(rec.segments.size(), 1u);
    EXPECT_EQ(rec.segments[0].stop, 10000);
    std::vector<BYTE> joined;
    LONGLONG expectStart = 0;
    for (const auto& s : rec.samples) {
        // Each sample has to begin where the one before stopped, so a gap or an overlap is caught
        // here even if the joined bytes were right.
        EXPECT_EQ(s.mediaStart, expectStart);
        EXPECT_EQ(s.discontinuity, expectStart == 0);
        EXPECT_EQ(s.segment, 0);
        expectStart = s.mediaStop;
        joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
    }
    EXPECT_EQ(joined, Counting(10000));
    // 4096, 4096, the short read cut at 9000, the rest.
    ASSERT_EQ(rec.samples.size(), 4u);
    EXPECT_EQ(rec.samples[2].size, 9000 - 8192);
    EXPECT_EQ(rec.endOfStreams, 1);
    run.Finish();
}

TEST(RecordingSink, HeldSamplesBlockTheSenderUntilStop) {
    PushRun run{FaultPushSource::Create(Counting(100000), nullptr, 1000), RecordingSink::Create()};
    run.sink->HoldSamples(2);  // all the sender's buffers
    run.Start();
    ASSERT_TRUE(run.sink->WaitFor([](const testsupport::SinkRecord& r) { return r.held == 2; }));
    // Gives a third sample time to arrive, which it would if the sender were not waiting for a
    // free buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(run.sink->Record().samples.size(), 2u);  // the sender waits
    run.Finish();                                      // and Stop ends the wait
}

TEST(FaultPushSource, ErrorAbortsAndBlockedPushEndsOnStop) {
    PushRun run{FaultPushSource::Create(Counting(10000), nullptr, 1000), RecordingSink::Create()};
    run.source->Bytes().AddFault({2500, ReadFault::kError});
    run.Start();
    ASSERT_TRUE(run.sink->WaitForEndOfStream());
    // The samples for 0 to 999 and 1000 to 1999 arrive; the third would cover 2500 and fails. The
    // stream still ends with an end of stream, which the wait above relies on.
    EXPECT_EQ(run.sink->Record().samples.size(), 2u);
    run.Finish();

    PushRun blocked{FaultPushSource::Create(Counting(10000), nullptr, 1000),
                    RecordingSink::Create()};
    // The offset lies in the second push, so the source is blocked in a read when Finish stops it.
    blocked.source->Bytes().AddFault({1500, ReadFault::kBlockUntilFlush});
    blocked.Start();
    ASSERT_TRUE(blocked.source->Bytes().WaitBlocked(5000));
    blocked.Finish();
}

}  // namespace
