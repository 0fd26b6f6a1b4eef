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

// A picture block given back serves the next request of about its size
// (already faulted in), never one it is too small or far too large for.
TEST(VirtualMemory, PageBlocksAreKeptForTheNextPicture) {
    const size_t picture = 1920 * 1080 * 4;
    void* first = win32::TakePageBlock(picture);
    ASSERT_NE(first, nullptr);
    static_cast<BYTE*>(first)[picture - 1] = 1;
    win32::GivePageBlock(first, picture);
    void* larger = win32::TakePageBlock(picture + 4096);  // too small for it
    void* small = win32::TakePageBlock(picture / 4);      // far smaller: a block of its own
    ASSERT_TRUE(larger && small);
    EXPECT_NE(larger, first);
    EXPECT_NE(small, first);
    void* again = win32::TakePageBlock(picture - 4096);
    EXPECT_EQ(again, first);
    static_cast<BYTE*>(again)[picture - 1] = 2;  // the whole picture is there
    win32::GivePageBlock(again, picture);
    win32::GivePageBlock(small, picture / 4);
    win32::GivePageBlock(larger, picture + 4096);
    // More than is kept: the oldest go back to the system, none is lost.
    std::vector<void*> many;
    for (int i = 0; i < 40; ++i) many.push_back(win32::TakePageBlock(picture));
    for (void* p : many) {
        ASSERT_NE(p, nullptr);
        win32::GivePageBlock(p, picture);
    }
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
