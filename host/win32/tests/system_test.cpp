#include <gtest/gtest.h>

#include <cstring>

#include "win32/memory.h"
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

TEST(Version, AnswersTheBasicStructure) {
    OSVERSIONINFOW info{};
    EXPECT_FALSE(GetVersionExW(&info));
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
}

}  // namespace
