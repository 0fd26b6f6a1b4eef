/*
 * Checks the COM task allocator at its edges: growth that keeps the contents, zero sizes and null
 * pointers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "com/com.h"

namespace {

TEST(TaskAllocator, AllocReallocFree) {
    auto* p = static_cast<char*>(CoTaskMemAlloc(16));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "0123456789abcdef", 16);
    p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);

    void* zero = CoTaskMemAlloc(0);  // a real block, freeable
    EXPECT_NE(zero, nullptr);
    CoTaskMemFree(zero);
    // Reallocating null acts as an allocation, and reallocating to zero frees the block and
    // returns null.
    void* fresh = CoTaskMemRealloc(nullptr, 8);
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(CoTaskMemRealloc(fresh, 0), nullptr);  // frees
}

}  // namespace
