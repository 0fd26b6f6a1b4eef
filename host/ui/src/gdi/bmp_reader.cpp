/*
 * Turns an uncompressed or bit-field BMP held in memory into a 32-bit bitmap with the top row
 * first. The headers, masks, colour table and pixel range are checked against the input size
 * before the bitmap is allocated, so the pixel loop can read without further bounds tests. Each
 * pixel is then brought to 0x00RRGGBB, with the source's alpha dropped. Input that fails a check
 * gives null, as does a failed allocation.
 */
#include "bmp_reader.h"

#include <bit>

namespace ui::gdi {

namespace {

uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// The top byte is widened to unsigned first, so that shifting it by 24 does not reach an int's
// sign bit.
uint32_t U32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One channel of a bit-field pixel scaled to 8 bits.
uint32_t Channel(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask >> shift);
    const uint32_t c = (v & mask) >> shift;
    if (bits >= 8) return c >> (bits - 8);
    // Repeating the high bits makes full scale reach 255: a 5-bit 31 becomes 248 | 7 = 255, and 16
    // becomes 128 | 4 = 132.
    if (bits >= 4) return (c << (8 - bits)) | (c >> (2 * bits - 8));  // bits repeated
    return (c * 255) / ((1u << bits) - 1);
}

}  // namespace

std::shared_ptr<Bitmap> ReadBmp(const uint8_t* d, size_t size) {
    constexpr size_t kFileHeader = 14;
    // 54 bytes cover every fixed header field read below.
    if (size < kFileHeader + 40 || d[0] != 'B' || d[1] != 'M') return nullptr;
    const uint32_t pixelOffset = U32(d + 10);
    const uint32_t headerSize = U32(d + 14);
    if (headerSize < 40 || headerSize > size - kFileHeader) return nullptr;
    const uint8_t* h = d + kFileHeader;
    const int32_t width = static_cast<int32_t>(U32(h + 4));
    const int32_t rawHeight = static_cast<int32_t>(U32(h + 8));
    const uint32_t bpp = U16(h + 14), compression = U32(h + 16);
    uint32_t colours = U32(h + 32);
    // INT32_MIN is refused because it cannot be negated for a top-down height.
    if (U16(h + 12) != 1 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return nullptr;
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    const bool fields = compression == 3 && (bpp == 16 || bpp == 32);
    if (compression != 0 && !fields) return nullptr;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;

    uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
    if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;  // 5-5-5
    size_t tableAt = kFileHeader + headerSize;
    if (fields) {
        if (headerSize >= 52) {  // masks inside the header (V2 and later)
            for (int i = 0; i < 3; ++i) masks[i] = U32(h + 40 + 4 * i);
        } else {
            // With a shorter header the three masks follow it, and the 12 bytes are skipped to
            // find what comes next.
            if (tableAt + 12 > size) return nullptr;
            for (int i = 0; i < 3; ++i) masks[i] = U32(d + tableAt + 4 * i);
            tableAt += 12;
        }
    }
    if (bpp <= 8) {
        // Zero means a full table, and a count too large for the depth is cut to it: at 4 bits, 16
        // entries.
        if (colours == 0 || colours > (1u << bpp)) colours = 1u << bpp;
        if (tableAt + size_t{colours} * 4 > size) return nullptr;
    } else {
        colours = 0;
    }
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which take 12 bytes.
    const size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
    // The offset is tested first, so the subtraction cannot wrap.
    if (pixelOffset > size || stride * height > size - pixelOffset) return nullptr;

    auto b = NewBitmap(width, height);
    if (!b) return nullptr;
    const uint8_t* table = d + tableAt;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = d + pixelOffset + stride * (topDown ? y : height - 1 - y);
        uint32_t* out = b->Row(y);
        for (int x = 0; x < width; ++x) {
            uint32_t p;
            if (bpp == 32 && !fields) {
                p = U32(row + 4 * x) & 0xFFFFFF;
            } else if (bpp >= 16 && bpp != 24) {
                const uint32_t v = bpp == 32 ? U32(row + 4 * x) : U16(row + 2 * x);
                p = (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) |
                    Channel(v, masks[2]);
            } else if (bpp == 24) {
                p = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
            } else {
                const size_t bit = static_cast<size_t>(x) * bpp;
                // The leftmost pixel sits in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1
                // by 0.
                const uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // An index beyond a short colour table gives black instead of reading past it.
                p = index < colours ? U32(table + 4 * index) & 0xFFFFFF : 0;
            }
            out[x] = p;
        }
    }
    return b;
}

}  // namespace ui::gdi
