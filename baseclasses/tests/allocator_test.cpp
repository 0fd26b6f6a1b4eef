// Media samples and the memory allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

// Checks how the allocator sizes, lends out and takes back samples, and what each call answers in
// the wrong state. The fixture gives every test a fresh allocator held by the single reference a_,
// and TearDown proves that this reference was the last and that the object is gone. The usual path
// is Props, Commit, GetBuffer, Release, Decommit; a sample or interface left unreleased shows up
// as a failure in TearDown. Two tests at the end build a sample and a bare base allocator without
// the fixture.
class Allocator : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT hr = S_OK;
        alloc_ = new CountingAllocator(&hr);
        ASSERT_EQ(S_OK, hr);
        // The temporary reference keeps the object alive through the query; once it is dropped, a_
        // holds the only one.
        alloc_->NonDelegatingAddRef();
        ASSERT_EQ(S_OK, alloc_->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                            reinterpret_cast<void**>(&a_)));
        alloc_->NonDelegatingRelease();
    }
    void TearDown() override {
        // a_ is still null if an assertion stopped SetUp before the query.
        if (a_) {
            EXPECT_EQ(0u, a_->Release());
        }
        EXPECT_EQ(0, CountingAllocator::live.load());
    }
    void Props(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
        ALLOCATOR_PROPERTIES want = {count, size, align, prefix}, got = {};
        ASSERT_EQ(S_OK, a_->SetProperties(&want, &got));
    }
    CountingAllocator* alloc_ = nullptr;
    IMemAllocator* a_ = nullptr;
};

// Size and prefix are rounded up together and the prefix is then taken off again: 100 + 4 = 104
// goes up to 112 at alignment 16, which leaves 108 usable bytes. The alignment need not be a power
// of two, as 10 at alignment 3 gives 12.
TEST_F(Allocator, SetPropertiesRoundsSizeAndPrefixUpToTheAlignment) {
    struct Case {
        LONG size, align, prefix;
        HRESULT hr;
        LONG actualSize;
    };
    const Case cases[] = {
        {10, 3, 0, S_OK, 12},          {10, 1, 0, S_OK, 10},           {100, 16, 4, S_OK, 108},
        {10, 0, 0, VFW_E_BADALIGN, 0}, {10, -4, 0, VFW_E_BADALIGN, 0},
    };
    for (const Case& c : cases) {
        // got starts at zero, so the refused alignments also show that no size was written.
        ALLOCATOR_PROPERTIES want = {2, c.size, c.align, c.prefix}, got = {};
        EXPECT_EQ(c.hr, a_->SetProperties(&want, &got)) << c.size << "/" << c.align;
        EXPECT_EQ(c.actualSize, got.cbBuffer);
    }
    EXPECT_EQ(E_POINTER, a_->SetProperties(nullptr, nullptr));
}

TEST_F(Allocator, SamplesSitInOneBlockAtTheAlignedDistance) {
    Props(3, 100, 16, 4);
    ASSERT_EQ(S_OK, a_->Commit());
    IMediaSample* s[3] = {};
    BYTE* p[3] = {};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(S_OK, a_->GetBuffer(&s[i], nullptr, nullptr, 0));
        s[i]->GetPointer(&p[i]);
        EXPECT_EQ(108, s[i]->GetSize());
    }
    // Samples are handed out from the front of the free list: last made first.
    EXPECT_EQ(112, p[0] - p[1]);
    EXPECT_EQ(112, p[1] - p[2]);
    for (IMediaSample* x : s) EXPECT_EQ(0u, x->Release());
    EXPECT_EQ(S_OK, a_->Decommit());
}

TEST_F(Allocator, GetBufferStates) {
    // A non-null marker, so the null check below proves that the failed call cleared the pointer.
    IMediaSample* s = reinterpret_cast<IMediaSample*>(1);
    EXPECT_EQ(VFW_E_NOT_COMMITTED, a_->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, s);
    // Commit is refused until SetProperties has given a count and a size.
    EXPECT_EQ(VFW_E_SIZENOTSET, a_->Commit());
    Props(1, 64);
    ASSERT_EQ(S_OK, a_->Commit());
    ASSERT_EQ(S_OK, a_->GetBuffer(&s, nullptr, nullptr, 0));
    IMediaSample* t = nullptr;
    // The only buffer is out, so without AM_GBF_NOWAIT this call would block the test for good.
    EXPECT_EQ(VFW_E_TIMEOUT, a_->GetBuffer(&t, nullptr, nullptr, AM_GBF_NOWAIT));
    ALLOCATOR_PROPERTIES want = {1, 64, 1, 0}, got = {};
    EXPECT_EQ(VFW_E_ALREADY_COMMITTED, a_->SetProperties(&want, &got));
    s->AddRef();
    EXPECT_EQ(1u, s->Release());  // 2 -> 1 keeps the sample out
    EXPECT_EQ(VFW_E_TIMEOUT, a_->GetBuffer(&t, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(0u, s->Release());
    EXPECT_EQ(S_OK, a_->GetBuffer(&t, nullptr, nullptr, AM_GBF_NOWAIT));
    t->Release();
    a_->Decommit();
}

// With a single buffer, a second GetBuffer has to block. The first half ends the wait by returning
// the sample, the second by decommitting while the sample is still out.
TEST_F(Allocator, WaitingCallerWakesOnReleaseAndOnDecommit) {
    Props(1, 64);
    ASSERT_EQ(S_OK, a_->Commit());
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, a_->GetBuffer(&s, nullptr, nullptr, 0));
    HRESULT waited = E_FAIL;
    std::thread t([&] {
        IMediaSample* x = nullptr;
        waited = a_->GetBuffer(&x, nullptr, nullptr, 0);
        if (x) x->Release();
    });
    // Gives the thread time to reach the wait. The expected result is the same if it gets there
    // late, but then no wake-up is exercised. The variable waited is read only after join, so it
    // needs no lock.
    Sleep(20);
    s->Release();
    t.join();
    EXPECT_EQ(S_OK, waited);

    ASSERT_EQ(S_OK, a_->GetBuffer(&s, nullptr, nullptr, 0));
    std::thread u([&] {
        IMediaSample* x = nullptr;
        waited = a_->GetBuffer(&x, nullptr, nullptr, 0);
    });
    Sleep(20);
    // s is still out here, so the waiter can only be woken by the decommit itself, and it must get
    // an error instead of a buffer.
    a_->Decommit();
    u.join();
    EXPECT_EQ(VFW_E_NOT_COMMITTED, waited);
    s->Release();
}

// Four threads make 2000 loans each from two buffers, so callers keep running into an empty free
// list. A lost wake-up would hang the test, and a sample lost or returned twice would upset the
// free count at the end.
TEST_F(Allocator, ThreadsShareFewBuffers) {
    Props(2, 64);
    ASSERT_EQ(S_OK, a_->Commit());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; i++) {
                IMediaSample* s = nullptr;
                if (a_->GetBuffer(&s, nullptr, nullptr, 0) != S_OK || !s) {
                    ++failures;
                    return;
                }
                // The extra pair takes the count from 1 to 2 and back, which must not return the
                // sample; only the last Release does.
                s->AddRef();
                s->Release();
                s->Release();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, failures.load());
    LONG free = 0;
    IMemAllocatorCallbackTemp* cb = nullptr;
    ASSERT_EQ(S_OK,
              a_->QueryInterface(IID_IMemAllocatorCallbackTemp, reinterpret_cast<void**>(&cb)));
    cb->GetFreeCount(&free);
    cb->Release();
    EXPECT_EQ(2, free);
    EXPECT_EQ(S_OK, a_->Decommit());
}

TEST_F(Allocator, DecommitWithASampleOutWaitsForIt) {
    Props(2, 64);
    ASSERT_EQ(S_OK, a_->Commit());
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, a_->GetBuffer(&s, nullptr, nullptr, 0));
    ULONG held = RefCount(a_);  // the commit's reference is still there
    EXPECT_EQ(S_OK, a_->Decommit());
    // Decommit succeeds at once but finishes later: while one sample is out, the allocator keeps
    // the reference that Commit took.
    EXPECT_EQ(held, RefCount(a_));
    ALLOCATOR_PROPERTIES want = {2, 64, 1, 0}, got = {};
    // New properties are refused during this half-finished decommit, and accepted below once the
    // sample is back.
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, a_->SetProperties(&want, &got));
    // The memory is still usable until the last sample comes back.
    BYTE* p = nullptr;
    s->GetPointer(&p);
    // Writes the last of the 64 bytes, so a block freed too early can be caught by a memory
    // checker.
    p[63] = 1;
    // Our reference is now the last: the sample's return releases the commit's.
    s->Release();
    EXPECT_EQ(held - 1, RefCount(a_));
    EXPECT_EQ(S_OK, a_->SetProperties(&want, &got));
}

TEST_F(Allocator, NotifyCallbackHearsEachReturn) {
    // Lives on the stack, so Release only counts and never deletes. The count starts at zero,
    // which makes refs exactly the number of references the allocator holds.
    struct Notify : IMemAllocatorNotifyCallbackTemp {
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
        STDMETHODIMP_(ULONG) Release() override { return --refs; }
        STDMETHODIMP NotifyRelease() override {
            ++calls;
            return S_OK;
        }
        int refs = 0, calls = 0;
    } notify;
    IMemAllocatorCallbackTemp* cb = nullptr;
    ASSERT_EQ(S_OK,
              a_->QueryInterface(IID_IMemAllocatorCallbackTemp, reinterpret_cast<void**>(&cb)));
    Props(2, 16);
    ASSERT_EQ(S_OK, cb->SetNotify(&notify));
    EXPECT_EQ(1, notify.refs);
    ASSERT_EQ(S_OK, a_->Commit());
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, a_->GetBuffer(&s, nullptr, nullptr, 0));
    LONG free = 0;
    EXPECT_EQ(S_OK, cb->GetFreeCount(&free));
    // Two buffers less the one on loan.
    EXPECT_EQ(1, free);
    s->Release();
    EXPECT_EQ(1, notify.calls);
    EXPECT_EQ(S_OK, cb->SetNotify(nullptr));
    // Clearing the callback must drop the allocator's reference, because notify goes out of scope
    // with the test.
    EXPECT_EQ(0, notify.refs);
    cb->Release();
    a_->Decommit();
}

TEST_F(Allocator, SampleTimesAndLengths) {
    Props(1, 32);
    ASSERT_EQ(S_OK, a_->Commit());
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, a_->GetBuffer(&s, nullptr, nullptr, 0));
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&a, &b));
    REFERENCE_TIME start = 100, stop = 200;
    s->SetTime(&start, nullptr);
    EXPECT_EQ(VFW_S_NO_STOP_TIME, s->GetTime(&a, &b));
    EXPECT_EQ(100, a);
    // With no stop time set, GetTime reports the start plus one unit, 100 + 1 = 101, and says so
    // through its success code.
    EXPECT_EQ(101, b);
    s->SetTime(&start, &stop);
    EXPECT_EQ(S_OK, s->GetTime(&a, &b));
    EXPECT_EQ(200, b);
    EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, s->GetMediaTime(&a, &b));
    // The valid range is 0 to the buffer size of 32, so 33 and -1 are both refused while 32 itself
    // is accepted.
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, s->SetActualDataLength(33));
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, s->SetActualDataLength(-1));
    EXPECT_EQ(S_OK, s->SetActualDataLength(32));

    AM_MEDIA_TYPE* pmt = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    // S_FALSE with a null pointer means that no type is attached to the sample.
    EXPECT_EQ(S_FALSE, s->GetMediaType(&pmt));
    EXPECT_EQ(nullptr, pmt);
    CMediaType mt(&MEDIATYPE_Audio);
    EXPECT_EQ(S_OK, s->SetMediaType(&mt));
    ASSERT_EQ(S_OK, s->GetMediaType(&pmt));
    EXPECT_EQ(MEDIATYPE_Audio, pmt->majortype);
    // GetMediaType hands the caller a type to free.
    DeleteMediaType(pmt);
    s->SetDiscontinuity(TRUE);

    // The last release clears the flags and the type before the sample goes back.
    s->Release();
    // The pool has one buffer, so this is the same sample again and any leftover state would show.
    ASSERT_EQ(S_OK, a_->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(S_FALSE, s->IsDiscontinuity());
    EXPECT_EQ(S_FALSE, s->GetMediaType(&pmt));
    s->Release();
    a_->Decommit();
}

TEST_F(Allocator, SampleProperties) {
    Props(1, 32);
    ASSERT_EQ(S_OK, a_->Commit());
    IMediaSample* s = nullptr;
    ASSERT_EQ(S_OK, a_->GetBuffer(&s, nullptr, nullptr, 0));
    IMediaSample2* s2 = nullptr;
    // s2 is a second reference to the same sample, so both pointers must be released before the
    // buffer goes back.
    ASSERT_EQ(S_OK, s->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)));
    AM_SAMPLE2_PROPERTIES p = {};
    p.cbData = sizeof(p);
    // The flags say which fields count: both times are marked valid, and the splice point is what
    // IsSyncPoint reports below.
    p.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT;
    p.tStart = 5;
    p.tStop = 9;
    p.lActual = 16;
    ASSERT_EQ(S_OK, s2->SetProperties(sizeof(p), reinterpret_cast<BYTE*>(&p)));
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(S_OK, s->GetTime(&a, &b));
    EXPECT_EQ(9, b);
    EXPECT_EQ(S_OK, s->IsSyncPoint());
    EXPECT_EQ(16, s->GetActualDataLength());

    AM_SAMPLE2_PROPERTIES q = {};
    ASSERT_EQ(S_OK, s2->GetProperties(sizeof(q), reinterpret_cast<BYTE*>(&q)));
    EXPECT_EQ(sizeof(q), q.cbData);
    EXPECT_EQ(32, q.cbBuffer);
    EXPECT_EQ(5, q.tStart);

    // Refusals: a length beyond the buffer, another buffer, unknown flags, a short record.
    AM_SAMPLE2_PROPERTIES bad = p;
    bad.lActual = 33;
    EXPECT_EQ(E_INVALIDARG, s2->SetProperties(sizeof(bad), reinterpret_cast<BYTE*>(&bad)));
    bad = p;
    bad.pbBuffer = reinterpret_cast<BYTE*>(&bad);
    EXPECT_EQ(E_INVALIDARG, s2->SetProperties(sizeof(bad), reinterpret_cast<BYTE*>(&bad)));
    bad = p;
    bad.dwSampleFlags = 0x10000;
    EXPECT_EQ(E_INVALIDARG, s2->SetProperties(sizeof(bad), reinterpret_cast<BYTE*>(&bad)));
    EXPECT_EQ(E_INVALIDARG, s2->SetProperties(2, reinterpret_cast<BYTE*>(&p)));
    // None of the refused records changed the length set by the good one.
    EXPECT_EQ(16, s->GetActualDataLength());
    s2->Release();
    s->Release();
    a_->Decommit();
}

// The constructor reports a negative size through hr and leaves the size at zero instead of
// storing -5.
TEST(MediaSample, NegativeLengthIsAnOverflow) {
    HRESULT hr = S_OK;
    CMediaSample sample(NAME("s"), nullptr, &hr, nullptr, -5);
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, hr);
    EXPECT_EQ(0, sample.GetSize());
}

TEST(BaseAllocator, RefusesAlignmentOtherThanOne) {
    // Free is empty because this allocator never commits any memory.
    struct Plain : CBaseAllocator {
        Plain(HRESULT* phr) : CBaseAllocator(NAME("plain"), nullptr, phr) {}
        void Free() override {}
    };
    HRESULT hr = S_OK;
    Plain* p = new Plain(&hr);
    p->NonDelegatingAddRef();
    // The base class takes only alignment 1 and does no rounding, so a size of 10 stays 10. The
    // fixture's allocator, by contrast, accepts 3 and 16.
    ALLOCATOR_PROPERTIES want = {1, 10, 2, 0}, got = {};
    EXPECT_EQ(VFW_E_BADALIGN, p->SetProperties(&want, &got));
    want.cbAlign = 1;
    EXPECT_EQ(S_OK, p->SetProperties(&want, &got));
    EXPECT_EQ(10, got.cbBuffer);
    EXPECT_EQ(0u, p->NonDelegatingRelease());
}

}  // namespace
