/*
 * Tests the heap, aligned, byte and virtual memory calls by filling blocks and looking at their
 * contents. Blocks of each kind go back through the free call of that kind, since aligned and
 * virtual blocks are not plain heap blocks. Refused requests are checked for a null or zero
 * result.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "ravobase/ravobase.h"

namespace {

TEST(Memory, HeapCalls) {
    auto* p = static_cast<char*>(Ravo_Malloc(16));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', 16);
    p = static_cast<char*>(Ravo_Realloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[15], 'x');
    Ravo_Free(p);
    auto* z = static_cast<unsigned char*>(Ravo_Calloc(8, 8));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0);
    Ravo_Free(z);
    Ravo_Free(nullptr);
}

TEST(Memory, AlignedBlocks) {
    for (DWORD alignment : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 128u}) {
        // A size of 0 still gives a real, aligned pointer that has to be freed.
        for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{4097}}) {
            auto* p = static_cast<unsigned char*>(Ravo_AlignedMalloc(size, alignment));
            ASSERT_NE(p, nullptr) << alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
            // The byte just before the block holds a value from 1 to the alignment. With 128 as
            // the largest alignment it still fits into one byte.
            EXPECT_GE(p[-1], 1u);
            EXPECT_LE(p[-1], alignment);
            for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << alignment;
            // Writing to the full size before the free would damage any bookkeeping that lay
            // inside the block.
            std::memset(p, 0xEE, size);  // the whole block is ours
            Ravo_AlignedFree(p);
        }
    }
    auto* c = static_cast<unsigned char*>(Ravo_AlignedCalloc(10, 10, 64));
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(c[i], 0);
    Ravo_AlignedFree(c);
    Ravo_AlignedFree(nullptr);
}

TEST(Memory, AlignedRefusals) {
    // The first four are not powers of two. The last two are, but exceed the limit of 128.
    for (DWORD alignment : {0u, 3u, 12u, 48u, 256u, 4096u}) {
        EXPECT_EQ(Ravo_AlignedMalloc(16, alignment), nullptr) << alignment;
        EXPECT_EQ(Ravo_AlignedCalloc(2, 8, alignment), nullptr) << alignment;
    }
    // Adding room for the alignment to this size, or multiplying the two numbers in the next call,
    // would wrap around to a wrong size. Both must be refused instead.
    EXPECT_EQ(Ravo_AlignedMalloc(SIZE_MAX - 4, 16), nullptr);
    EXPECT_EQ(Ravo_AlignedCalloc(SIZE_MAX / 2, 4, 16), nullptr);
}

TEST(Memory, ByteCalls) {
    struct Case {
        const char* a;
        const char* b;
        size_t n;
        int expected;
    };
    // Results are exactly -1, 0 or 1, and bytes compare as unsigned: 0x80 is greater than 0x01,
    // though as a signed char it would be negative.
    const Case cases[] = {
        {"abc", "abd", 3, -1},  {"abd", "abc", 3, 1},    {"abc", "abd", 2, 0},
        {"\x80", "\x01", 1, 1}, {"\x01", "\xff", 1, -1}, {"x", "y", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Ravo_Memcmp(c.a, c.b, c.n), c.expected) << c.a;
    EXPECT_EQ(Ravo_Memcmp(nullptr, nullptr, 0), 0);

    char buffer[8] = "abcdef";
    // Source and target overlap by four bytes, so a simple forward copy would repeat the "a" all
    // the way.
    EXPECT_EQ(Ravo_Memmove(buffer + 1, buffer, 5), buffer + 1);
    EXPECT_STREQ(buffer, "aabcde");
    EXPECT_EQ(Ravo_Memcpy(buffer, "xy", 2), buffer);
    EXPECT_EQ(Ravo_Memset(buffer + 2, 'z', 2), buffer + 2);
    EXPECT_STREQ(buffer, "xyzzde");
    // A null source is accepted when there are no bytes to copy.
    EXPECT_EQ(Ravo_Memcpy(buffer, nullptr, 0), buffer);
}

TEST(Memory, VirtualBlocks) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* p = static_cast<unsigned char*>(
        Ravo_VirtualAlloc(nullptr, 10000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
    for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(p[i], 0);
    std::memset(p, 1, 10000);
    // Committing a block that already exists returns the same address without asking the host for
    // memory again.
    EXPECT_EQ(Ravo_VirtualAlloc(p, 10000, MEM_COMMIT, PAGE_READWRITE), p);
    // The refused release leaves the block as it was, which is why the proper one after it can
    // succeed.
    EXPECT_EQ(Ravo_VirtualFree(p, 4096, MEM_RELEASE), 0);  // a release covers the whole range
    EXPECT_EQ(Ravo_VirtualFree(p, 0, MEM_RELEASE), 1);
    EXPECT_EQ(Ravo_VirtualFree(nullptr, 0, MEM_RELEASE), 0);
    EXPECT_EQ(Ravo_VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

}  // namespace
