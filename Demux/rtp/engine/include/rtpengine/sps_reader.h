// The H.264 sequence parameter set reader: picture size after cropping,
// picture aspect ratio and frame duration.
#pragma once

#include "com/com.h"

namespace rtp {

struct SpsInfo {
    LONG width = 0, height = 0;
    LONG aspectX = 0, aspectY = 0;  // 0 : 0 without aspect information
    LONGLONG frameDuration = 0;     // 100 ns; 0 without timing information
    DWORD end = 0;                  // bytes used, NAL header included
};

// `data` starts at the NAL header. S_OK, E_POINTER, E_FAIL or 234 (too short).
HRESULT ParseSps(const BYTE* data, DWORD length, SpsInfo* info);

}  // namespace rtp
