// Colour conversions of the bitmap subtitle decoders, in 8.8 fixed point:
// the wide form for HD planes, the narrow one for SD planes.
#pragma once

#include <algorithm>
#include <cstdint>

namespace subtitle_ycc {

inline uint32_t Clamp8(int v) { return uint32_t(std::clamp(v, 0, 255)); }

// 0x00RRGGBB from Y, Cr, Cb.
inline uint32_t YCrCbToRgb(int y, int cr, int cb, bool wide) {
    int r, g, b;
    if (wide) {
        r = (256 * y + 403 * cr - 51584) >> 8;
        g = (256 * y - 48 * cb - 120 * cr + 21504) >> 8;
        b = (256 * y + 475 * cb - 60800) >> 8;
    } else {
        r = (256 * y + 359 * cr - 45952) >> 8;
        g = (256 * y - 183 * cr - 88 * cb + 34688) >> 8;
        b = (256 * y + 454 * cb - 58112) >> 8;
    }
    return Clamp8(r) << 16 | Clamp8(g) << 8 | Clamp8(b);
}

// 0x00YYCbCr (Y at most 235, Cb and Cr within 16..240) from R, G, B.
inline uint32_t RgbToYCbCr(int r, int g, int b, bool wide) {
    int y, cb, cr;
    if (wide) {
        y = (47 * r + 157 * g + 16 * b + 4096) >> 8;
        cb = (-26 * r - 87 * g + 112 * b + 32768) >> 8;
        cr = (112 * r - 102 * g - 10 * b + 32768) >> 8;
    } else {
        y = (66 * r + 129 * g + 25 * b + 4096) >> 8;
        cb = (-38 * r - 74 * g + 112 * b + 32768) >> 8;
        cr = (112 * r - 94 * g - 18 * b + 32768) >> 8;
    }
    return uint32_t(std::clamp(y, 0, 235)) << 16 | uint32_t(std::clamp(cb, 16, 240)) << 8 |
           uint32_t(std::clamp(cr, 16, 240));
}

}  // namespace subtitle_ycc
