// Most-significant-bit-first reader over a caller's bytes. Reads past the end
// deliver zero bits and raise the overrun flag; memory is never touched
// outside [data, data + size).
#pragma once

#include <cstddef>
#include <cstdint>

namespace soundcore {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // n in 1..25.
  uint32_t Read(unsigned n) {
    size_t byte = pos_ >> 3;
    uint32_t word;
    if (byte + 4 <= size_) {
      word = (uint32_t(data_[byte]) << 24) | (uint32_t(data_[byte + 1]) << 16) |
             (uint32_t(data_[byte + 2]) << 8) | data_[byte + 3];
    } else {
      word = 0;
      for (size_t i = 0; i < 4; ++i)
        word = (word << 8) | (byte + i < size_ ? data_[byte + i] : 0u);
    }
    uint32_t value = (word << (pos_ & 7)) >> (32 - n);
    pos_ += n;
    return value;
  }

  void Skip(size_t n) { pos_ += n; }
  size_t Position() const { return pos_; }
  bool Overrun() const { return pos_ > size_ * 8; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace soundcore
