// Essence container labels: the generic container mapping kind (ecType) and
// the codec (an AV_CODEC_ID_* value) of each label the reader knows.
#pragma once

#include <win32/types.h>

struct MxfEssenceContainerRow {
    BYTE label[16];
    int compared;  // leading bytes compared, the version byte excepted
    int ecType;
    int engine;  // AVCodecID; 0 (AV_CODEC_ID_NONE) when unsupported
};

constexpr int kMxfEssenceContainerRows = 28;
extern const MxfEssenceContainerRow g_mxfEssenceContainers[kMxfEssenceContainerRows];

// ecType of the first matching row (0 when none) and a copy of the row
// (zeroed when none).
int MxfLookupEssenceContainer(const BYTE label[16], MxfEssenceContainerRow* row);
