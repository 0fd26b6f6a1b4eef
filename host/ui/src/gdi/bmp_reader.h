// BMP files into 32-bit bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "objects.h"

namespace ui::gdi {
// A whole .bmp file: 1, 4, 8, 16, 24 and 32 bits per pixel, BI_RGB (16
// and 32 bits also BI_BITFIELDS), any header from 40 bytes up. Null for anything else
// or anything that does not fit the bytes given.
std::shared_ptr<Bitmap> ReadBmp(const uint8_t* data, size_t size);
}  // namespace ui::gdi
