// Big-endian reads over a whole information file; any read outside the file
// marks the view broken and answers 0, so a parser checks once at its end.
// Tables may point at the same bytes many times over; a budget of bytes
// examined, a few times the file, keeps such a file's time and memory bounded.
#pragma once

#include <cstdint>
#include <cstring>

class IfoBytes {
public:
    IfoBytes(const uint8_t* data, uint64_t size)
        : data_(data), size_(size), budget_(16 * size + 65536) {}

    bool Fits(uint64_t offset, uint64_t length) {
        if (!broken_ && offset <= size_ && length <= size_ - offset && length <= budget_) {
            budget_ -= length;
            return true;
        }
        broken_ = true;
        return false;
    }
    uint8_t U8(uint64_t offset) { return Fits(offset, 1) ? data_[offset] : 0; }
    uint16_t U16(uint64_t offset) {
        return Fits(offset, 2) ? static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]) : 0;
    }
    uint32_t U32(uint64_t offset) {
        if (!Fits(offset, 4)) return 0;
        const uint8_t* p = data_ + offset;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    void Copy(uint64_t offset, void* out, uint64_t length) {
        if (length == 0) return;
        if (Fits(offset, length))
            std::memcpy(out, data_ + offset, length);
        else
            std::memset(out, 0, length);
    }
    bool Broken() const { return broken_; }
    void Break() { broken_ = true; }
    uint64_t Size() const { return size_; }

private:
    const uint8_t* data_;
    uint64_t size_;
    uint64_t budget_;
    bool broken_ = false;
};
