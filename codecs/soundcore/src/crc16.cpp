/*
 * Works bit by bit, counting from the top bit of data[0], so a range may begin or end inside a
 * byte.
 */
#include "crc16.h"

namespace soundcore {

uint16_t Crc16Bits(uint16_t crc, const uint8_t* data, size_t firstBit, size_t bitCount) {
    for (size_t i = firstBit; i < firstBit + bitCount; ++i) {
        const unsigned bit = (data[i >> 3] >> (7 - (i & 7))) & 1;
        const unsigned top = (crc >> 15) ^ bit;
        crc = uint16_t(crc << 1);
        if (top) crc ^= 0x8005;
    }
    return crc;
}

}  // namespace soundcore
