// Reads through the caller's callback, own copies, trace output.
#include "asf_internal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {
AsfTraceFn g_trace = nullptr;
}

extern "C" void AsfParserSetTrace(AsfTraceFn fn) { g_trace = fn; }

namespace asf {

void Trace(int level, const char* format, ...) {
    // One local copy serves both the test and the call, so AsfParserSetTrace(nullptr) in between
    // cannot lead to a call through null.
    AsfTraceFn fn = g_trace;
    if (!fn) return;
    va_list args;
    va_start(args, format);
    fn(level, format, args);
    va_end(args);
}

unsigned TraceId(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// The old bytes are freed before the copy, so src must not point into b. Length 0 is a success
// with an empty blob, and a failed allocation leaves the blob empty too.
bool BlobCopy(Blob& b, const uint8_t* src, uint32_t len) {
    BlobFree(b);
    if (len == 0) return true;
    b.data = static_cast<uint8_t*>(std::malloc(len));
    if (!b.data) return false;
    std::memcpy(b.data, src, len);
    b.len = len;
    return true;
}

void BlobFree(Blob& b) {
    std::free(b.data);
    b.data = nullptr;
    b.len = 0;
}

static int MapCallbackResult(int r) { return r == ASF_STOPPED ? ASF_STOPPED : ASF_E_DATA; }

// Answers 0, 1 for a short read, ASF_STOPPED or ASF_E_DATA. With curPacket 1000 and avail 3200, a
// read at 1100 may take 3100 bytes but not 3101. The bytes are borrowed until ReadDone.
int ReadAt(AsfParser* p, uint64_t pos, uint32_t len, const uint8_t** out) {
    *out = nullptr;
    const uint64_t cur = p->fc->curPacket;
    // The callee writes (pull) or points (push) into the window from the
    // current packet on; nothing may land outside it.
    if (pos < cur || !p->place || pos - cur > p->avail || len > p->avail - (pos - cur))
        return ASF_E_DATA;
    uint8_t* buf = p->place;
    uint32_t got = 0;
    int r = p->read(p->ctx, &buf, 0, pos, pos - cur, len, &got, nullptr);
    if (r != 0) return MapCallbackResult(r);
    if (!buf || got != len) return 1;
    *out = buf;
    return 0;
}

void ReadDone(AsfParser* p) { p->read(p->ctx, nullptr, 0, 0, 0, 0, nullptr, nullptr); }

// Unlike ReadAt this is not bound to the window: the callback supplies the buffer and a handle in
// p->owned, which ReleaseOwned hands back.
int ReadOwned(AsfParser* p, uint64_t pos, uint32_t len, const uint8_t** out) {
    *out = nullptr;
    uint8_t* buf = nullptr;
    uint32_t got = 0;
    int r = p->read(p->ctx, &buf, 1, pos, 0, len, &got, &p->owned);
    if (r != 0) return MapCallbackResult(r);
    if (!buf || got != len) return 1;
    *out = buf;
    return 0;
}

void ReleaseOwned(AsfParser* p) {
    p->read(p->ctx, nullptr, 1, 0, 0, 0, nullptr, &p->owned);
    p->owned = nullptr;
}

const StreamEntry* FindStream(const AsfFileContext* fc, uint16_t number) {
    for (uint32_t i = 0; i < fc->tableCount; ++i)
        if (fc->table[i].number == number) return &fc->table[i];
    return nullptr;
}

}  // namespace asf
