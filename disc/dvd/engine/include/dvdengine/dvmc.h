// The DVD-Video navigation engine: the title list of a disc and, for a chosen
// title, its packs in playing order.
#pragma once

#include <cstdint>

#include "dvdengine/dvd_file_ops.h"
#include "dvdengine/ifo.h"

#pragma pack(push, 1)
struct DvmcTitle {
    uint8_t titleSet;
    uint8_t titleNumber;
    uint32_t durationMs;
    uint64_t sizeBytes;
    uint32_t timeSearchAllowed;
    uint8_t angleCount;
    uint8_t audioCount;
    uint8_t subpictureCount;
    uint8_t videoAttributes[2];
    uint8_t audioAttributes[8][8];        // available streams only, in stream order
    uint8_t subpictureAttributes[32][6];  // likewise
};
#pragma pack(pop)
static_assert(sizeof(DvmcTitle) == 279);

#pragma pack(push, 1)
struct DvmcPackInfo {
    uint16_t length;
    uint32_t hasPts;
    int64_t pts;         // 90 kHz on the title's time line
    uint32_t firstPack;  // first of its kind since the selection or the last seek
    uint32_t kind;       // 1 video, 2 audio, 4 sub-picture
};
#pragma pack(pop)
static_assert(sizeof(DvmcPackInfo) == 22);

constexpr int64_t kDvmcNoPts = -1;

// Seek results.
enum DvmcSeekResult : int {
    DVMC_SEEK_OK = 0,
    DVMC_SEEK_BEYOND_TITLE = -1,
    DVMC_SEEK_NO_MAP_ENTRY = -3,
    DVMC_SEEK_SEARCH_FAILED = -4,
    DVMC_SEEK_FILE_FAILED = -5,
};

struct DvmcContext {
    DvdFileOps files{};
    DvdList<DvmcTitle> titles;
    int32_t recommendedTitle = -1;

    // The selected title; everything below is cleared by DVMC_CloseTitle.
    DvmcTitle* current = nullptr;
    uint8_t audioStream = 0xFF;
    uint8_t subpictureStream = 0xFF;
    uint8_t angle = 1;
    DvdFile* vob = nullptr;
    std::unique_ptr<VtsInfo> vts;
    const DvdPgc* pgc = nullptr;
    uint16_t pgcNumber = 0;
    const DvdCell* cell = nullptr;
    int16_t cellIndex = -1;
    std::unique_ptr<uint8_t[]> packBuffer;
    uint32_t buffered = 0;
    uint32_t readOffset = 0;
    uint32_t sectorsRead = 0;
    uint32_t firstPack[3] = {};  // video, audio, sub-picture
    int64_t firstPts = kDvmcNoPts;
    int64_t totalOffset = 0;
    int64_t nextIlvu = -1;
    uint32_t ilvuLeft = 0;
    int64_t stcStartPtm = -1;
    int64_t stcEndPtm = -1;
};

// Null when the root holds no readable VIDEO_TS folder.
DvmcContext* DVMC_Init(LPCWSTR root);
// Builds the title list; 0 when the video manager or a title set cannot be loaded.
int DVMC_Load(DvmcContext* context);
// The largest title of the title set with the largest title video, or -1.
int32_t DVMC_GetRecommendedTitle(DvmcContext* context);
void DVMC_Free(DvmcContext* context);

// Makes a title current with its first cell of the angle (counted from 0) and
// the audio and sub-picture positions (255 = none); 1 on success.
int DVMC_SelectTitle(int32_t index, DvmcContext* context, uint8_t angle, uint8_t audio,
                     uint8_t subpicture);
void DVMC_CloseTitle(DvmcContext* context);
// The next 2048-byte pack of the title, or null with the end flag set at the
// title's end and clear on a read failure.
const uint8_t* DVMC_ReadOnePack(DvmcContext* context, int* end);
// The next pack of a selected stream; 1 when one was handed out.
int DVMC_ReadPack(DvmcContext* context, DvmcPackInfo* info, uint8_t* buffer, int* end);
// Moves to the video object unit at `ms` from the title start.
int DVMC_Seek(DvmcContext* context, uint32_t ms);
// The current chain's 16 colour entries; 0 without a chain.
int DVMC_GetPalette(DvmcContext* context, uint8_t* palette);
