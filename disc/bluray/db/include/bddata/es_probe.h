// Picture-type probes over the elementary-stream bytes of one packet.
#pragma once

#include <cstdint>

enum EsPictureType : uint32_t {
    kPictureNone = 0,
    kPictureAvcIntraSlice = 1,  // I or SI slice without a parameter set before it
    kPictureP = 2,
    kPictureB = 3,
    kPictureMpeg2D = 4,
    kPictureRandomAccess = 6,
    kPictureVc1Bi = 7,
    kPictureVc1Skipped = 8,
};

constexpr uint32_t kEsFail = 0x80000000u;

// 0 with a code, or kEsFail for an unhandled coding type or a header cut by the buffer end.
uint32_t ES_GetPictureType(const uint8_t* buffer, uint32_t length, uint8_t codingType,
                           uint32_t* code);
