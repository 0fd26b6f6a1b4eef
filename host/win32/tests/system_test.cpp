#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "win32/memory.h"
#include "win32/page_allocator.h"
#include "win32/sync.h"
#include "win32/system.h"

namespace {

TEST(VirtualMemory, ReserveCommitDecommitRelease) {
    const SIZE_T size = 1 << 20;
    auto* p =
        static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    std::memset(p, 0xAB, size);
    EXPECT_TRUE(VirtualFree(p, 4096, MEM_DECOMMIT));
    EXPECT_EQ(VirtualAlloc(p, 4096, MEM_COMMIT, PAGE_READWRITE), p);
    EXPECT_EQ(p[0], 0);  // fresh page after decommit
    EXPECT_EQ(p[4096], 0xAB);
    EXPECT_FALSE(VirtualFree(p, size, MEM_RELEASE));  // release takes size 0
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));

    auto* reserved = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(VirtualAlloc(reserved + 8192, 4096, MEM_COMMIT, PAGE_READWRITE), reserved + 8192);
    reserved[8192] = 1;
    EXPECT_TRUE(VirtualFree(reserved, 0, MEM_RELEASE));
    EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, 0x1234), nullptr);
}

// Picture-sized regions are mapped on huge-page boundaries: each must still
// be whole (every byte usable and zeroed), decommit in part and go back
// whole, whatever its size against those boundaries.
TEST(VirtualMemory, LargeRegionsAreWholeAndReleasedWhole) {
    for (SIZE_T size : {SIZE_T(2) << 20, (SIZE_T(2) << 20) + 1, (SIZE_T(5) << 20) + 12345}) {
        auto* p = static_cast<BYTE*>(
            VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[size - 1], 0);
        std::memset(p, 0x5A, size);
        EXPECT_TRUE(VirtualFree(p + 8192, 4096, MEM_DECOMMIT));
        EXPECT_EQ(VirtualAlloc(p + 8192, 4096, MEM_COMMIT, PAGE_READWRITE), p + 8192);
        EXPECT_EQ(p[8192], 0);
        EXPECT_EQ(p[size - 1], 0x5A);
        EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
        EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));
    }
}

TEST(VirtualMemory, PageAllocatorServesContainersOfEverySize) {
    std::vector<DWORD, win32::PageAllocator<DWORD>> pixels(1920 * 1080, 0xFF000000u);
    EXPECT_EQ(pixels.front(), 0xFF000000u);
    EXPECT_EQ(pixels.back(), 0xFF000000u);
    pixels.assign(16, 7);  // kept: no shrink
    EXPECT_EQ(pixels.size(), 16u);
    pixels.shrink_to_fit();  // onto the heap
    EXPECT_EQ(pixels[15], 7u);
    std::vector<BYTE, win32::PageAllocator<BYTE>> bytes;
    bytes.assign(pixels.size() * 4 + (SIZE_T(3) << 20), 1);
    EXPECT_EQ(bytes.back(), 1);
}

// A released picture-sized region is kept and handed out again for the
// next request of its size, cleared as a fresh one; one decommitted in part
// is not (its pages are no longer all there).
TEST(VirtualMemory, ReleasedPictureRegionsComeBackCleared) {
    const SIZE_T size = (SIZE_T(14) << 20) + 1;  // a size no other test asks for
    auto* p =
        static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, size);
    ASSERT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));  // released for the caller all the same
    auto* again =
        static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_EQ(again, p);
    for (SIZE_T i = 0; i < size; i += 4096) ASSERT_EQ(again[i], 0) << i;
    EXPECT_EQ(again[size - 1], 0);

    ASSERT_TRUE(VirtualFree(again + 8192, 4096, MEM_DECOMMIT));
    ASSERT_TRUE(VirtualFree(again, 0, MEM_RELEASE));
    auto* fresh =
        static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(fresh, nullptr);
    std::memset(fresh, 1, size);  // every page there and writable
    EXPECT_EQ(fresh[8192], 1);

    // Read-only or reserve-only regions are never kept; more than the bound
    // go back to the system.
    std::vector<void*> many;
    for (int i = 0; i < 12; ++i)
        many.push_back(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    many.push_back(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY));
    many.push_back(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE));
    many.push_back(fresh);
    for (void* m : many) {
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(VirtualFree(m, 0, MEM_RELEASE));
    }
    auto* after =
        static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(after, nullptr);
    after[size - 1] = 2;
    EXPECT_TRUE(VirtualFree(after, 0, MEM_RELEASE));
}

TEST(Version, AnswersTheBasicStructure) {
    OSVERSIONINFOW info{};
    EXPECT_FALSE(GetVersionExW(&info));
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
}

}  // namespace
