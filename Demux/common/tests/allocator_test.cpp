// The sequential allocator: ring order, the ordinary mode's reserve and the
// release of its waiters.
#include <gtest/gtest.h>

#include "allocator_fixture.h"

namespace {

using demux::AllocatorMode;
using demux::CSequentialAllocator;
using demuxtest::Allocator;
using demuxtest::Pointer;

TEST(SequentialAllocator, RingHandsBuffersOutInAddressOrderAndWaitsForTheNextOne) {
    Allocator ring(AllocatorMode::Ring, 3);
    IMediaSample* a = ring.Get();
    IMediaSample* b = ring.Get();
    IMediaSample* c = ring.Get();
    EXPECT_EQ(Pointer(b), Pointer(a) + 1000);
    EXPECT_EQ(Pointer(c), Pointer(b) + 1000);
    // Only B is free: the ring waits for A.
    b->Release();
    Allocator::Pending p;
    ring.Start(p);
    EXPECT_FALSE(Allocator::Finishes(p, 30));
    a->Release();
    ASSERT_TRUE(Allocator::Finishes(p, 5000));
    p.t.join();
    EXPECT_EQ(S_OK, p.hr);
    EXPECT_EQ(Pointer(p.sample), Pointer(c) - 2000);
    // Then B, which was waiting all along.
    IMediaSample* next = ring.Get();
    EXPECT_EQ(Pointer(next), Pointer(c) - 1000);
    for (IMediaSample* s : {next, p.sample, c}) s->Release();
}

TEST(SequentialAllocator, OrdinaryModeKeepsFiveInReserveUntilWaitersAreReleased) {
    struct Case {
        LONG buffers;
        int handedOut;  // before the next GetBuffer waits
    };
    for (const Case& c : {Case{10, 5}, Case{6, 1}, Case{5, 0}}) {
        Allocator pin(AllocatorMode::Ordinary, c.buffers);
        std::vector<IMediaSample*> taken;
        for (int i = 0; i < c.handedOut; ++i) taken.push_back(pin.Get());
        Allocator::Pending p;
        pin.Start(p);
        EXPECT_FALSE(Allocator::Finishes(p, 20)) << c.buffers;
        // A released waiter takes one of the reserve.
        pin.a->ReleaseWaiters();
        ASSERT_TRUE(Allocator::Finishes(p, 5000)) << c.buffers;
        p.t.join();
        EXPECT_EQ(S_OK, p.hr);
        taken.push_back(p.sample);
        EXPECT_EQ(pin.a->FreeCount(), c.buffers - static_cast<LONG>(taken.size()));
        for (IMediaSample* s : taken) s->Release();
    }
}

TEST(SequentialAllocator, ReleasedWaiterWithNothingFreeFailsOnce) {
    Allocator pin(AllocatorMode::Ordinary, 6);
    std::vector<IMediaSample*> taken{pin.Get()};
    for (int i = 0; i < 5; ++i) {
        pin.a->ReleaseWaiters();
        taken.push_back(pin.Get());
    }
    pin.a->ReleaseWaiters();
    IMediaSample* s = nullptr;
    EXPECT_EQ(E_FAIL, pin.a->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, s);
    // Spent: the next call waits again, and a returned buffer does not end
    // the wait while only the reserve is free.
    Allocator::Pending p;
    pin.Start(p);
    EXPECT_FALSE(Allocator::Finishes(p, 20));
    taken.back()->Release();
    taken.pop_back();
    EXPECT_FALSE(Allocator::Finishes(p, 20));
    pin.a->Decommit();  // a decommit ends every wait
    ASSERT_TRUE(Allocator::Finishes(p, 5000));
    p.t.join();
    EXPECT_EQ(VFW_E_NOT_COMMITTED, p.hr);
    for (IMediaSample* t : taken) t->Release();
}

TEST(SequentialAllocator, DataLengthOnGetFollowsTheMode) {
    for (bool zero : {true, false}) {
        Allocator ring(AllocatorMode::Ring, 1, zero);
        IMediaSample* s = ring.Get();
        s->SetActualDataLength(700);
        s->Release();
        s = ring.Get();
        EXPECT_EQ(s->GetActualDataLength(), zero ? 0 : 700);
        s->Release();
    }
    Allocator idle(AllocatorMode::Ring, 2);
    idle.a->Decommit();
    IMediaSample* s = nullptr;
    EXPECT_EQ(VFW_E_NOT_COMMITTED, idle.a->GetBuffer(&s, nullptr, nullptr, 0));
}

}  // namespace
