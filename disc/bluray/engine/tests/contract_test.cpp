// The calls' answers to null arguments, a missing playlist and the mapping
// of internal codes to block results.
#include <gtest/gtest.h>

#include "engine_test_support.h"

using namespace bdtest;

TEST(Contract, BlockResultMapping) {
    const struct {
        uint32_t status;
        int block;
    } cases[] = {
        {0, 0},          {1, 0},          {18, 0},   {5, 2}, {4, 3},          {2, 4},
        {3, 5},          {0x80000111, 6}, {6, 7},    {7, 8}, {0x80000012, 9}, {0x80000000, 1},
        {0x80000003, 1}, {0x11, 1},       {0x15, 1}, {8, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BDNAV_MapBlockResult(c.status), c.block) << std::hex << c.status;
}

TEST(Contract, CreateRefusesMissingRoot) {
    EXPECT_EQ(BDNAV_Create(nullptr), nullptr);
    BDNAV_CreateParams params{nullptr, 0, 0, 0};
    EXPECT_EQ(BDNAV_Create(&params), nullptr);
    BDNAV_Close(nullptr);
}

TEST(Contract, NullArgumentsAndNoPlayList) {
    EnginePtr e = OpenEngine(MediaDir() + "/bdmv");
    ASSERT_TRUE(e);
    uint8_t buffer[192] = {};
    uint32_t size = 77;
    BDNAV_BlockInfo info{};
    BDNAV_Event event{};
    BdnavEngine* h = e.get();
    const struct {
        const char* name;
        BdnavEngine* h;
        uint8_t* buffer;
        uint32_t* size;
        BDNAV_BlockInfo* info;
        BDNAV_Event* event;
    } fetches[] = {
        {"null handle", nullptr, buffer, &size, &info, &event},
        {"null buffer", h, nullptr, &size, &info, &event},
        {"null size", h, buffer, nullptr, &info, &event},
        {"null info", h, buffer, &size, nullptr, &event},
        {"null event", h, buffer, &size, &info, nullptr},
        {"no playlist", h, buffer, &size, &info, &event},
    };
    for (const auto& f : fetches) {
        EXPECT_EQ(BDNAV_GetNextBlock(f.h, f.buffer, f.size, f.info, f.event), 1) << f.name;
        EXPECT_EQ(size, 77u) << f.name;
    }

    BDNAV_PlayListInfo pl{};
    BDNAV_TimeInfo ti{};
    BDNAV_PlayListMeta meta{};
    PlayItem* item = nullptr;
    EXPECT_EQ(BDNAV_GetPlayListInfo(nullptr, &pl), 0x80000002u);
    EXPECT_EQ(BDNAV_GetPlayListInfo(h, nullptr), 0x80000002u);
    EXPECT_EQ(BDNAV_GetPlayListInfo(h, &pl), 0x80000003u);
    EXPECT_EQ(BDNAV_GetTimeInfo(nullptr, 0, 0, &ti), 0x80000002u);
    EXPECT_EQ(BDNAV_GetTimeInfo(h, 0, 0, &ti), 0x80000003u);
    EXPECT_EQ(BDNAV_GetMarkInfo(h, 0, 0, &ti), 0x80000003u);
    EXPECT_EQ(BDNAV_GetPlayItem(h, 0, &item), 0x80000003u);
    EXPECT_EQ(BDNAV_GetPlayItem(h, 0, nullptr), 0x80000002u);
    EXPECT_EQ(BDNAV_GetPlayListMeta(nullptr, 0, &meta), 0x80000002u);
    EXPECT_EQ(BDNAV_GetPlayListMeta(h, 0, &meta), 0x80000003u);
    EXPECT_EQ(BDNAV_IsAVCHD(nullptr), 0);
    EXPECT_EQ(BDNAV_IsAVCHD(h), 0);
}
