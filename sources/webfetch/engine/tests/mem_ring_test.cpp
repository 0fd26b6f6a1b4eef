// The download ring buffer: sizes, the writer's limit, the retained window
// and a checksummed stress of one writer and one reader.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "net_env.h"
#include "webfetch_engine/mem_ring.h"

namespace {

using wftest::PatternByte;

TEST(MemRing, BufferSizeFromTheSetting) {
    struct Case {
        int setting;
        LONGLONG size;
    } cases[] = {{500, 60000000},   {20000, 20000000},   {250000, 100000000},
                 {0, 60000000},     {-4, 60000000},      {1000, 1000000},
                 {99999, 99999000}, {100000, 100000000}, {2147483647, 100000000}};
    for (const auto& c : cases)
        EXPECT_EQ(c.size, CMem::BufferSizeFromSetting(c.setting)) << c.setting;
}

TEST(MemRing, BlockLayout) {
    struct Case {
        LONGLONG total, start, buffer;
        int blocks;
        LONGLONG blockSize;
    } cases[] = {
        {5000000, 0, 60000000, 1, 5000001},
        {30000000, 0, 60000000, 3, 10000001},
        {0x7FFFFFFFFFFFFFFFLL, 0, 60000000, 3, 20000000},
        {30000000, 29000000, 20000000, 1, 1000001},
    };
    for (const auto& c : cases) {
        HRESULT hr = E_FAIL;
        CMem m(c.total, &hr, c.start, c.buffer);
        ASSERT_EQ(S_OK, hr);
        EXPECT_EQ(c.blocks, m.BlockCount());
        EXPECT_EQ(c.blockSize, m.BlockSize());
        EXPECT_EQ(c.start, m.ReceivedEnd());
    }
    HRESULT hr = S_OK;
    CMem empty(100, &hr, 100, 60000000);
    EXPECT_EQ(E_FAIL, hr);
}

std::vector<BYTE> Pattern(LONGLONG from, size_t n) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = PatternByte(from + i);
    return v;
}

TEST(MemRing, WriterStopsOneByteShortOfTheProtectedBlock) {
    HRESULT hr;
    CMem m(10000, &hr, 0, 3000);  // three blocks of 1000
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(2999u, m.GetAvailableFreeSize());
    auto data = Pattern(0, 3000);
    m.write(3000, data.data());  // one byte too many: refused
    EXPECT_EQ(0, m.ReceivedEnd());
    m.write(2999, data.data());
    EXPECT_EQ(2999, m.ReceivedEnd());
    EXPECT_EQ(0u, m.GetAvailableFreeSize());
    // The reader moves into the second block: the first stays as backup.
    BYTE buf[1500];
    DWORD n = 1500;
    EXPECT_EQ(MEM_READ_ALL, m.read(buf, 0, &n));
    EXPECT_EQ(0u, m.GetAvailableFreeSize());
    // Into the third block: the first may be written again.
    n = 600;
    EXPECT_EQ(MEM_READ_ALL, m.read(buf, 2100, &n));
    EXPECT_EQ(1000u, m.GetAvailableFreeSize());
    auto more = Pattern(2999, 1000);
    m.write(1000, more.data());
    EXPECT_EQ(3999, m.ReceivedEnd());
    // One block back is kept; two back is gone.
    EXPECT_TRUE(m.PosAtBuffer(1000));
    EXPECT_FALSE(m.PosAtBuffer(999));
    EXPECT_TRUE(m.NeedsRestart(999));
    EXPECT_FALSE(m.NeedsRestart(3999 + 1000000));
    EXPECT_TRUE(m.NeedsRestart(3999 + 1000001));
    n = 100;
    EXPECT_EQ(MEM_READ_ALL, m.read(buf, 1000, &n));
    EXPECT_EQ(buf[0], PatternByte(1000));
    n = 100;
    EXPECT_EQ(MEM_READ_FAILED, m.read(buf, 500, &n));
    n = 100;
    EXPECT_EQ(MEM_READ_SHORT, m.read(buf, 3950, &n));
    EXPECT_EQ(49u, n);
    n = 10;
    EXPECT_EQ(MEM_READ_SHORT, m.read(buf, 5000, &n));
    EXPECT_EQ(0u, n);
    n = 10;
    EXPECT_EQ(MEM_READ_FAILED, m.read(buf, 10001, &n));
    EXPECT_EQ(MEM_READ_FAILED, m.read(nullptr, 0, &n));
}

TEST(MemRing, ChecksummedStressOfWriterAndReaders) {
    const LONGLONG total = 3000000;
    HRESULT hr;
    CMem m(total, &hr, 0, 1000000);  // three blocks of 333,333
    ASSERT_EQ(S_OK, hr);
    std::thread writer([&] {
        LONGLONG pos = 0;
        unsigned seed = 1;
        while (pos < total) {
            seed = seed * 1103515245u + 12345u;
            DWORD want = 1 + (seed >> 16) % 70000;
            DWORD free = m.GetAvailableFreeSize();
            if (want > free) want = free;
            if (pos + want > total) want = static_cast<DWORD>(total - pos);
            if (want == 0) {
                std::this_thread::yield();
                continue;
            }
            auto data = Pattern(pos, want);
            m.write(want, data.data());
            pos += want;
        }
    });
    unsigned long long expected = 0, got = 0;
    for (LONGLONG i = 0; i < total; ++i)
        expected += PatternByte(i) * static_cast<unsigned long long>(i % 251 + 1);
    LONGLONG pos = 0;
    unsigned seed = 7;
    std::vector<BYTE> buf(100000);
    while (pos < total) {
        seed = seed * 1103515245u + 12345u;
        DWORD n = 1 + (seed >> 16) % 90000;
        // Now and then step back a little, within the block behind.
        LONGLONG at = pos;
        if ((seed & 7) == 0 && pos > 1000) at = pos - 1000;
        HRESULT r = m.read(buf.data(), at, &n);
        ASSERT_NE(MEM_READ_FAILED, r);
        for (DWORD i = 0; i < n; ++i) {
            ASSERT_EQ(PatternByte(at + i), buf[i]) << at + i;
            if (at + i == pos) {
                got += buf[i] * static_cast<unsigned long long>(pos % 251 + 1);
                ++pos;
            }
        }
        if (n == 0) std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(expected, got);
}

}  // namespace
