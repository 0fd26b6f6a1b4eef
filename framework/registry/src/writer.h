// Turns records back into their file bytes.
#pragma once

#include "store.h"

namespace ledger {

// A growable byte buffer on the Ravobase heap.
class Bytes {
public:
    ~Bytes() { Ravo_Free(data_); }
    bool Put(const void* p, size_t n);
    bool U32(DWORD v);
    bool Guid(REFGUID g);
    bool String(const char* s) { return Put(s ? s : "", Ravo_Strlen(s) + 1); }
    bool Zeros(size_t n);
    void Clear() { size_ = 0; }
    const BYTE* Data() const { return data_; }
    size_t Size() const { return size_; }
    BYTE* MutableData() { return data_; }

private:
    BYTE* data_ = nullptr;
    size_t size_ = 0, cap_ = 0;
};

// L of a record built by the manager: 16 + the length of its body (the
// 48-byte form of a FileExpMap is counted even when 16 bytes are written).
DWORD ComputedLength(const RegRecord* record);

// The whole record: marker, L, kind and body, zero-padded to 8 + L. A record
// whose body outgrew its L (read that way) is written with L raised to fit.
bool SerializeRecord(const RegRecord* record, REFGUID kind, Bytes* out);

// True when a reader finds exactly this record again: no marker inside it
// that would cut it short (the next record's marker counted).
bool ReadsBack(const Bytes& record);

}  // namespace ledger
