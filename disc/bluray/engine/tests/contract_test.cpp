// The calls' answers to null arguments, a missing playlist and the mapping
// of internal codes to block results.
#include <gtest/gtest.h>

#include "engine_test_support.h"

using namespace bdtest;

// Each row pairs an internal status with its block result. The whole word counts: 18, which is
// 0x12, maps to 0, while 0x80000012 maps to 9. The last rows are codes without a result of their
// own, which fall to 1.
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

// Null parameters and a null root both yield no engine, and closing a null engine must simply
// return.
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
    // 77 is a marker: a fetch that fails must leave the caller's size untouched, which the loop
    // checks after every row.
    uint32_t size = 77;
    BDNAV_BlockInfo info{};
    BDNAV_Event event{};
    BdnavEngine* h = e.get();
    // Each of the first five rows has exactly one null argument. The last has none, so there only
    // the missing playlist can cause the failure.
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
    // The engine has no playlist either, so this also fixes the order of the checks: a null
    // argument gives 0x80000002 before the missing playlist gives 0x80000003.
    EXPECT_EQ(BDNAV_GetPlayListInfo(h, nullptr), 0x80000002u);
    EXPECT_EQ(BDNAV_GetPlayListInfo(h, &pl), 0x80000003u);
    EXPECT_EQ(BDNAV_GetTimeInfo(nullptr, 0, 0, &ti), 0x80000002u);
    EXPECT_EQ(BDNAV_GetTimeInfo(h, 0, 0, &ti), 0x80000003u);
    EXPECT_EQ(BDNAV_GetMarkInfo(h, 0, 0, &ti), 0x80000003u);
    EXPECT_EQ(BDNAV_GetPlayItem(h, 0, &item), 0x80000003u);
    // Same order as above: the null output pointer is reported although no playlist is open.
    EXPECT_EQ(BDNAV_GetPlayItem(h, 0, nullptr), 0x80000002u);
    EXPECT_EQ(BDNAV_GetPlayListMeta(nullptr, 0, &meta), 0x80000002u);
    EXPECT_EQ(BDNAV_GetPlayListMeta(h, 0, &meta), 0x80000003u);
    EXPECT_EQ(BDNAV_IsAVCHD(nullptr), 0);
    EXPECT_EQ(BDNAV_IsAVCHD(h), 0);

    // Playback calls: no handle, then no playlist.
    int64_t t = 0;
    EXPECT_EQ(BDNAV_TimeSearch(nullptr, &t), 0x80000002u);
    EXPECT_EQ(BDNAV_TimeSearch(h, &t), 0x80000003u);
    EXPECT_EQ(BDNAV_PlayMK(nullptr, 0, 0, &t), 0x80000002u);
    EXPECT_EQ(BDNAV_PlayMK(h, 1, 0, &t), 0x80000003u);
    uint8_t pa = 3;
    uint16_t pg = 4;
    uint32_t mode = 9;
    // Without a playlist the stream changes answer with success and do nothing, so the numbers
    // passed in must come back as they were.
    EXPECT_EQ(BDNAV_ChangePA(h, &pa, 0, 0), 0u);
    EXPECT_EQ(BDNAV_ChangePG(h, &pg, &mode), 0u);
    EXPECT_EQ(pa, 3);
    EXPECT_EQ(pg, 4);
    EXPECT_EQ(mode, 9u);
    EXPECT_EQ(BDNAV_GetPreloadIG(nullptr, buffer, &size, &info), 1);
    EXPECT_EQ(BDNAV_GetPreloadIG(h, buffer, &size, &info), 1);
    EXPECT_EQ(BDNAV_GetPreloadPG(h, nullptr, &size, &info), 1);
    EXPECT_EQ(BDNAV_GetPreloadPG(h, buffer, &size, &info), 1);
    // The missing play item is answered with a code of its own, not with the null argument code,
    // although both pointers are null.
    EXPECT_EQ(BDNAV_GetVideoAttr(h, nullptr, nullptr), 0x80000007u);
    // These calls return nothing, so the check is only that a null handle and an engine without a
    // playlist are tolerated.
    BDNAV_SetLosslessAudio(nullptr, 1);
    BDNAV_SetLosslessAudio(h, 0);
    // Opened but not started: no play item runs yet.
    ASSERT_EQ(BDNAV_OpenPlayList(h, 0), 0);
    // Opening a playlist is not enough to fetch blocks. BDNAV_TimeSearch has to start a play item
    // first, after which the attributes can be read too.
    EXPECT_EQ(BDNAV_GetNextBlock(h, buffer, &size, &info, &event), 1);
    ASSERT_EQ(BDNAV_TimeSearch(h, &t), 0u);
    uint8_t aspect = 0, cc = 0;
    EXPECT_EQ(BDNAV_GetVideoAttr(h, &aspect, &cc), 0u);
    EXPECT_EQ(aspect, 3);
    EXPECT_EQ(cc, 0);
    // Audio streams change only at normal speed.
    ASSERT_EQ(BDNAV_SetRate(h, 2.0, 0), 0u);
    pa = 2;
    EXPECT_EQ(BDNAV_ChangePA(h, &pa, 0, 0), 0x80000001u);
    EXPECT_EQ(pa, 2);
}
