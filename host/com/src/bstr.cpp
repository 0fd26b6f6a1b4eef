// BSTR: a 4-byte length in bytes, the text, then a 2-byte zero. The pointer
// handed out points at the text.
#include <cstdlib>
#include <cstring>

#include "com/com.h"

namespace {

constexpr size_t kPrefix = sizeof(DWORD);
// Keeps prefix + text + terminator well inside 32 bits.
constexpr UINT kMaxBytes = 0x7FFFFFF0u;

// Room for the bytes, a 2-byte zero after them and one spare byte so that
// an odd length still ends on a whole zero unit.
BSTR AllocBytes(const void* src, UINT bytes) {
    if (bytes > kMaxBytes) return nullptr;
    auto* base = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + 3));
    if (!base) return nullptr;
    const DWORD len = bytes;
    std::memcpy(base, &len, kPrefix);
    unsigned char* text = base + kPrefix;
    if (src)
        std::memcpy(text, src, bytes);
    else
        std::memset(text, 0, bytes);
    text[bytes] = text[bytes + 1] = text[bytes + 2] = 0;
    return reinterpret_cast<BSTR>(text);
}

unsigned char* Base(BSTR s) { return reinterpret_cast<unsigned char*>(s) - kPrefix; }

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* s) {
    if (!s) return nullptr;
    size_t n = 0;
    while (s[n]) ++n;
    if (n > kMaxBytes / 2) return nullptr;
    return AllocBytes(s, static_cast<UINT>(n * 2));
}

BSTR SysAllocStringLen(const OLECHAR* s, UINT len) {
    if (len > kMaxBytes / 2) return nullptr;
    return AllocBytes(s, len * 2);
}

BSTR SysAllocStringByteLen(LPCSTR s, UINT len) { return AllocBytes(s, len); }

int SysReAllocString(BSTR* p, const OLECHAR* s) {
    if (!p) return FALSE;
    BSTR fresh = nullptr;
    if (s) {
        fresh = SysAllocString(s);  // before freeing: s may point into *p
        if (!fresh) return FALSE;
    }
    SysFreeString(*p);
    *p = fresh;
    return TRUE;
}

void SysFreeString(BSTR s) {
    if (s) std::free(Base(s));
}

UINT SysStringByteLen(BSTR s) {
    if (!s) return 0;
    DWORD len;
    std::memcpy(&len, Base(s), kPrefix);
    return len;
}

UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / 2; }

}  // extern "C"
