// The sequential allocator's byte window (ring mode) and packing (packet
// mode): what a parser reads across samples and what an output pin sends.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "allocator_fixture.h"

namespace {

using demux::AllocatorMode;
using demuxtest::Allocator;
using demuxtest::Pointer;

std::vector<BYTE> Pattern(size_t n, BYTE seed) {
    std::vector<BYTE> v(n);
    std::iota(v.begin(), v.end(), seed);
    return v;
}

std::vector<BYTE> Window(demux::CSequentialAllocator* a) {
    BYTE* read = nullptr;
    LONG filled = 0;
    a->GetData(&read, &filled);
    return std::vector<BYTE>(read, read + filled);
}

TEST(SequentialAllocatorPacket, WriteOfTwoAndAHalfBuffersReadiesTwoAndKeepsOneOpen) {
    Allocator pin(AllocatorMode::Ordinary, 10);
    const auto bytes = Pattern(2500, 1);
    ASSERT_EQ(S_OK, pin.a->Write(bytes.data(), 2500));
    LONG filled = 0;
    pin.a->GetData(nullptr, &filled);
    EXPECT_EQ(filled, 500);
    // Closed samples only, then the open one as well.
    std::vector<IMediaSample*> out;
    while (IMediaSample* s = pin.a->GetReadySample(false)) out.push_back(s);
    EXPECT_EQ(out.size(), 2u);
    IMediaSample* open = pin.a->GetReadySample(true);
    ASSERT_NE(open, nullptr);
    out.push_back(open);
    EXPECT_EQ(pin.a->GetReadySample(true), nullptr);
    std::vector<BYTE> joined;
    for (IMediaSample* s : out) {
        joined.insert(joined.end(), Pointer(s), Pointer(s) + s->GetActualDataLength());
        s->Release();
    }
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(pin.a->FreeCount(), 10);
}

TEST(SequentialAllocatorPacket, SmallWritesFillTheOpenSampleAndFlushReturnsEverything) {
    Allocator pin(AllocatorMode::Ordinary, 10);
    const auto bytes = Pattern(1000, 7);
    ASSERT_EQ(S_OK, pin.a->Write(bytes.data(), 600));
    EXPECT_EQ(pin.a->GetReadySample(false), nullptr);
    ASSERT_EQ(S_OK, pin.a->Write(bytes.data() + 600, 400));  // exactly full: ready
    IMediaSample* s = pin.a->GetReadySample(false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::vector<BYTE>(Pointer(s), Pointer(s) + s->GetActualDataLength()), bytes);
    s->Release();
    const auto more = Pattern(1700, 9);
    ASSERT_EQ(S_OK, pin.a->Write(more.data(), 1700));
    pin.a->Flush();
    EXPECT_EQ(pin.a->GetReadySample(true), nullptr);
    EXPECT_EQ(pin.a->FreeCount(), 10);
}

TEST(SequentialAllocatorPacket, WriteWaitsOnAFullOutputSideUntilAborted) {
    Allocator pin(AllocatorMode::Ordinary, 8);
    const auto bytes = Pattern(4000, 3);
    // Three buffers may go; the fourth would eat into the reserve of five.
    ASSERT_EQ(S_OK, pin.a->Write(bytes.data(), 3000));
    IMediaSample* delivered = pin.a->GetReadySample(false);
    std::atomic<bool> done{false};
    HRESULT hr = E_PENDING;
    std::thread writer([&] {
        hr = pin.a->Write(bytes.data(), 1000);
        done = true;
    });
    for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(done);
    // A delivered sample coming back frees it.
    delivered->Release();
    for (int i = 0; i < 5000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done);
    writer.join();
    EXPECT_EQ(hr, S_OK);
    // Blocked again; an abort takes a reserve buffer rather than leaving
    // the writer stuck.
    done = false;
    std::thread blocked([&] {
        hr = pin.a->Write(bytes.data(), 1000);
        done = true;
    });
    for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(done);
    pin.a->AbortWaiters();
    for (int i = 0; i < 5000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done);
    blocked.join();
    EXPECT_EQ(hr, S_OK);
    pin.a->Flush();
    EXPECT_EQ(pin.a->FreeCount(), 8);
}

TEST(SequentialAllocatorRing, PulledBuffersFormOneWindowAndConsumeReturnsThem) {
    Allocator ring(AllocatorMode::Ring, 4, false);
    std::vector<IMediaSample*> pulled;
    for (int i = 0; i < 3; ++i) {
        IMediaSample* s = ring.Get();
        memset(Pointer(s), 'a' + i, 1000);
        ASSERT_EQ(S_OK, ring.a->AddFilled(s, s->GetActualDataLength(), false));
        s->Release();  // the window keeps it
        pulled.push_back(s);
    }
    BYTE* read = nullptr;
    LONG filled = 0;
    ring.a->GetData(&read, &filled);
    EXPECT_EQ(read, Pointer(pulled[0]));
    EXPECT_EQ(filled, 3000);
    EXPECT_EQ(ring.a->FreeCount(), 1);
    // Part of the first buffer: nothing goes back yet.
    ASSERT_EQ(S_OK, ring.a->Consume(700));
    EXPECT_EQ(ring.a->FreeCount(), 1);
    ASSERT_EQ(S_OK, ring.a->Consume(800));  // into the second buffer
    EXPECT_EQ(ring.a->FreeCount(), 2);
    EXPECT_EQ(Window(ring.a).front(), 'b');
    // All of it: every buffer back, the read pointer on the next boundary.
    ASSERT_EQ(S_OK, ring.a->Consume(1500));
    ring.a->GetData(&read, &filled);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(read, Pointer(pulled[2]) + 1000);
    EXPECT_EQ(ring.a->FreeCount(), 4);
}

TEST(SequentialAllocatorRing, WrittenWindowStaysContiguousThroughConsumeAndCompact) {
    Allocator ring(AllocatorMode::Ring, 4, false);
    const auto bytes = Pattern(6000, 11);
    std::vector<BYTE> expect;
    size_t written = 0;
    auto write = [&](LONG n) {
        ASSERT_EQ(S_OK, ring.a->Write(bytes.data() + written, n));
        expect.insert(expect.end(), bytes.begin() + written, bytes.begin() + written + n);
        written += n;
    };
    auto consume = [&](LONG n) {
        ASSERT_EQ(S_OK, ring.a->Consume(n));
        expect.erase(expect.begin(), expect.begin() + n);
    };
    write(2500);  // two buffers and half of a third, which stays open
    EXPECT_EQ(ring.a->FreeCount(), 1);
    EXPECT_EQ(Window(ring.a), expect);
    consume(1200);  // the rest ends mid-buffer: moved to end on its boundary
    EXPECT_EQ(Window(ring.a), expect);
    EXPECT_EQ(ring.a->FreeCount(), 2);
    write(1000);  // continues in the last buffer of the block
    EXPECT_EQ(Window(ring.a), expect);
    consume(1500);  // what is left sits in the last buffer: back to the start
    EXPECT_EQ(Window(ring.a), expect);
    EXPECT_EQ(ring.a->FreeCount(), 3);
    // A write that would pass the block's end compacts first.
    write(1800);
    EXPECT_EQ(Window(ring.a), expect);
    consume(static_cast<LONG>(expect.size()));
    EXPECT_EQ(ring.a->FreeCount(), 4);
}

TEST(SequentialAllocatorRing, WindowLargerThanTheBlockIsRefusedAndFlushEmptiesIt) {
    Allocator ring(AllocatorMode::Ring, 3, false);
    const auto bytes = Pattern(4000, 5);
    EXPECT_EQ(S_OK, ring.a->Write(bytes.data(), 2500));
    EXPECT_TRUE(FAILED(ring.a->Write(bytes.data(), 1000)));
    ring.a->Flush();
    LONG filled = -1;
    ring.a->GetData(nullptr, &filled);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(ring.a->FreeCount(), 3);
    // Ordinary-mode allocators have no window.
    Allocator pin(AllocatorMode::Ordinary, 8);
    EXPECT_EQ(E_UNEXPECTED, pin.a->Consume(1));
}

}  // namespace
