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

struct DvmcContext {
    DvdFileOps files{};
    DvdList<DvmcTitle> titles;
    int32_t recommendedTitle = -1;
};

// Null when the root holds no readable VIDEO_TS folder.
DvmcContext* DVMC_Init(LPCWSTR root);
// Builds the title list; 0 when the video manager or a title set cannot be loaded.
int DVMC_Load(DvmcContext* context);
// The largest title of the title set with the largest title video, or -1.
int32_t DVMC_GetRecommendedTitle(DvmcContext* context);
void DVMC_Free(DvmcContext* context);
