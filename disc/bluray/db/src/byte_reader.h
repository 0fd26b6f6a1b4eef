// Big-endian field reading inside a bounded window of a loaded image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bddata/ext_data.h"
#include "seqlist/seqlist.h"

namespace bddata {

inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Reads fields in order; a read past the window's end clears ok, reads as
// zero and stays failed, so a walk stops at the first bad bound.
class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size) : base_(data), size_(size) {}

    bool ok() const { return ok_; }
    void Fail() { ok_ = false; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t left() const { return ok_ ? size_ - pos_ : 0; }

    // The window [offset, offset + length) of this one; a failed reader when it does not fit.
    ByteReader Window(size_t offset, size_t length) const {
        if (!ok_ || offset > size_ || length > size_ - offset) return Failed();
        return ByteReader(base_ + offset, length);
    }
    // From offset to the end of this window.
    ByteReader From(size_t offset) const {
        return offset <= size_ ? Window(offset, size_ - offset) : Failed();
    }
    bool Seek(size_t offset) {
        if (offset > size_) ok_ = false;
        if (ok_) pos_ = offset;
        return ok_;
    }
    const uint8_t* Take(size_t n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* r = base_ + pos_;
        pos_ += n;
        return r;
    }
    void Skip(size_t n) { Take(n); }
    uint8_t U8() {
        const uint8_t* p = Take(1);
        return p ? *p : 0;
    }
    uint16_t U16() {
        const uint8_t* p = Take(2);
        return p ? Be16(p) : 0;
    }
    uint32_t U32() {
        const uint8_t* p = Take(4);
        return p ? Be32(p) : 0;
    }
    void Bytes(void* dst, size_t n) {
        const uint8_t* p = Take(n);
        if (p)
            std::memcpy(dst, p, n);
        else
            std::memset(dst, 0, n);
    }
    // Whether count entries of at least minSize bytes can still follow.
    bool Fits(size_t count, size_t minSize) {
        if (ok_ && minSize && count > (size_ - pos_) / minSize) ok_ = false;
        return ok_;
    }
    const uint8_t* data() const { return base_; }

private:
    static ByteReader Failed() {
        ByteReader r;
        r.ok_ = false;
        return r;
    }
    const uint8_t* base_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Records are zero-filled and allocated one by one; lists hold their pointers.
template <class T>
T* NewRecord() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// Appends a record to a list, creating the list on first use; false when out of memory.
template <class T>
bool AddRecord(SeqArray*& list, T* item) {
    if (!item) return false;
    if (!list) list = A_New();
    DWORD before = A_GetSize(list);
    if (!list || A_Add(list, reinterpret_cast<uintptr_t>(item)) != before + 1) {
        std::free(item);
        return false;
    }
    return true;
}

template <class T>
T* RecordAt(SeqArray* list, DWORD i) {
    return reinterpret_cast<T*>(A_GetAt(list, i));
}

// Frees every record of a list with the given release, then the list.
template <class T>
void FreeRecords(SeqArray*& list, void (*release)(T*) = nullptr) {
    for (DWORD i = 0, n = A_GetSize(list); i < n; ++i) {
        T* item = RecordAt<T>(list, i);
        if (item && release) release(item);
        std::free(item);
    }
    A_Del(list);
    list = nullptr;
}

// The whole-image parse both record kinds share: the record is cleared
// first and again when the parse fails.
template <class R>
int ParseRecord(R* record, const uint8_t* image, size_t size, bool (*parse)(R*, ByteReader),
                void (*clear)(R*)) {
    if (!record) return 0;
    clear(record);
    if (image && parse(record, ByteReader(image, size))) return 1;
    clear(record);
    return 0;
}

// The ExtensionData at an address of the image (none at address 0); false on a bound break.
bool ReadExtensionAt(ByteReader image, uint32_t address, ExtensionData* out);

// Parses an ExtensionData directory at the reader's window start. 0 on
// success, -1 on a bound break or a misaligned data block.
int ParseExtensionData(ByteReader r, ExtensionData* out);
void FreeExtensionData(ExtensionData* ext);
// The window of one entry's block inside the data-block copy (failed when outside).
ByteReader ExtensionBlock(const ExtensionData* ext, const ExtDataEntry* entry);

void ReadStreamEntry(ByteReader& r, StreamEntry* out);
void ReadStreamAttributes(ByteReader& r, StreamAttributes* out);

}  // namespace bddata
