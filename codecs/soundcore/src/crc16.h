// CRC-16 of MPEG audio frames: polynomial 0x8005, initial value 0xFFFF,
// most-significant bit first, no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace soundcore {

// Continues crc over bitCount bits of data starting at bit firstBit.
uint16_t Crc16Bits(uint16_t crc, const uint8_t* data, size_t firstBit, size_t bitCount);

}  // namespace soundcore
