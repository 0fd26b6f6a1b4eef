// Walking the Header Object: the state of one walk and the object readers,
// grouped by file (stream records, descriptive objects, protection).
#pragma once

#include "asf_bytes.h"
#include "asf_internal.h"

#include <cstdlib>

namespace asf::header {

constexpr uint32_t kObjectHeader = 24;

// Objects of which a header may hold at most one.
enum OnceKind {
    kFileProps,
    kHeaderExt,
    kContentEnc,
    kExtContentEnc,
    kContentDesc,
    kMarker,
    kExtContentDesc,
    kScript,
    kSkipped,
    kBitrate,
    kCodecList,
    kProtSystem,
    kMetadata,
    kOnceCount
};

struct Walk {
    AsfParser* p;
    AsfFileContext* fc;
    const uint8_t* base;  // header bytes from file offset 30
    uint32_t baseSize;
    int seen[kOnceCount];
};

inline bool Once(Walk& w, OnceKind k) { return ++w.seen[k] == 1; }

template <class T>
T* AllocArray(uint32_t n) {
    return n ? static_cast<T*>(std::calloc(n, sizeof(T))) : nullptr;
}

// Copies n bytes from the reader into b; -10 when they are not there, -3 without memory.
int TakeBlob(Reader& r, Blob& b, uint32_t n);

// Walks the objects in [begin, end) of the header bytes (AsfHeader.cpp).
int WalkObjects(Walk& w, uint32_t begin, uint32_t end, bool inner);

// Stream records (AsfStreamProps.cpp).
int ParseStreamProperties(Walk& w, Reader r);
int ParseExtStreamProps(Walk& w, Reader r, uint32_t objectEnd);

// Descriptive objects (AsfHeaderInfo.cpp).
int ParseContentDescription(Walk& w, Reader r);
int ParseMarkers(Walk& w, Reader r);
int ParseExtContentDescription(Walk& w, Reader r);
int ParseBitrates(Walk& w, Reader r);
int ParseCodecList(Walk& w, Reader r);
int ParseMetadata(Walk& w, Reader r);

// Protection (AsfProtection.cpp).
int ParseContentEncryption(Walk& w, Reader r);
int ParseExtContentEncryption(Walk& w, Reader r);
int ParseProtectionSystem(Walk& w, Reader r);
int ParseProtectionMarker(Walk& w, Reader r);

}  // namespace asf::header
