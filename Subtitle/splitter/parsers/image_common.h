// Common data of the VobSub index (palette, colours, picture size, streams).
#pragma once

#include "text_parsers.h"

// Keeps the settings of a VobSub index that apply to the whole file, reached by property code or
// directly as fields.
struct VobSubStream {
    int32_t index;
    char language[8];
};

class CImagesubCommonData : public CCommonData {
public:
    int SetProperty(int code, void* value) override;
    int GetProperty(int code, void* value) override;

    VobSubStream streams[32];
    // The streams array has no initialiser, so only entries below this count are meaningful.
    int32_t streamCount = 0;
    uint32_t palette[16] = {};
    uint32_t customColour[4] = {};
    uint32_t customAlpha[4] = {};
    int32_t customOn = 0;
    uint32_t width = 720;
    uint32_t height = 480;
    uint32_t subSize = 0;
    uint32_t spare = 0;
};
