#pragma once

#include <cstdint>
#include <vector>

#include "gdiplus/gdiplus.h"

struct GpImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // B, G, R, A in memory, top row first
};

struct GpGraphics {
    HDC hdc = nullptr;
};

namespace gdiplus {
bool Started();
// The image's pixels, or the status that stopped the decode.
GpStatus Decode(const uint8_t* data, size_t size, GpImage& out);
}  // namespace gdiplus
