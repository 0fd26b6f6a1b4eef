/*
 * Expands a run-length coded bitmap into one palette index per pixel. The buffer is zeroed first,
 * so pixels the data never reaches stay index 0, and a run cut off by the end of the input is
 * dropped without an error.
 */
#include <algorithm>
#include <cstring>

#include "pg_context.h"

namespace pgdec {

// The caller provides width * height bytes at indices.
void DecodeRle(const uint8_t* d, size_t n, int width, int height, uint8_t* indices) {
    const size_t total = size_t(width) * size_t(height);
    std::memset(indices, 0, total);
    size_t pos = 0;
    size_t row = 0, col = 0;
    // A run may spill into the next row; it stops only at the buffer's end.
    auto put = [&](uint8_t index, size_t run) {
        const size_t at = row * size_t(width) + col;
        // Testing at first keeps the unsigned total - at from wrapping when a row has already run
        // past the end.
        if (at < total) std::memset(indices + at, index, std::min(run, total - at));
        col += run;
    };
    while (row < size_t(height) && pos < n) {
        const uint8_t b = d[pos++];
        if (b != 0) {
            put(b, 1);
            continue;
        }
        if (pos >= n) break;
        const uint8_t c = d[pos++];
        if (c == 0) {
            ++row;
            col = 0;
            continue;
        }
        const size_t shortRun = c & 0x3F;
        // 0x40 adds a low length byte, 0x80 a colour byte and 0xC0 both: 00 4A 10 means 0x0A << 8
        // | 0x10 = 2576 pixels of index 0.
        switch (c & 0xC0) {
            case 0x00:
                put(0, shortRun);
                break;
            case 0x40:
                if (pos >= n) return;
                put(0, shortRun << 8 | d[pos++]);
                break;
            case 0x80:
                if (pos >= n) return;
                put(d[pos++], shortRun);
                break;
            default:
                if (pos + 2 > n) return;
                put(d[pos + 1], shortRun << 8 | d[pos]);
                pos += 2;
                break;
        }
    }
}

}  // namespace pgdec
