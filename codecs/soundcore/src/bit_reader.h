// Most-significant-bit-first reader over a caller's bytes. Reads past the end
// deliver zero bits and raise the overrun flag; memory is never touched
// outside [data, data + size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace soundcore {

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // n in 1..57.
    uint64_t ReadLong(unsigned n) {
        const size_t byte = pos_ >> 3;
        uint64_t word;
        if (byte + 8 <= size_) {
            std::memcpy(&word, data_ + byte, 8);
            word = __builtin_bswap64(word);
        } else {
            word = 0;
            for (size_t i = 0; i < 8; ++i)
                word = (word << 8) | (byte + i < size_ ? data_[byte + i] : 0u);
        }
        const unsigned skip = pos_ & 7;
        pos_ += n;
        return (word << skip) >> (64 - n);
    }

    // n in 1..32.
    uint32_t Read(unsigned n) { return uint32_t(ReadLong(n)); }

    void Skip(size_t n) { pos_ += n; }
    size_t Position() const { return pos_; }
    bool Overrun() const { return pos_ > size_ * 8; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace soundcore
