// One heap for every module, aligned blocks and byte helpers.
#include <cstdlib>
#include <cstring>

#include "ravobase/runtime.h"

namespace {
// Passes plain allocations to the C heap and builds aligned, zeroed blocks on top of it. Aligned
// blocks must be released through Ravo_AlignedFree, which needs the stored offset to find the real
// start. Limiting alignments to powers of two up to 128 lets that offset fit in one byte.
bool AllowedAlignment(DWORD a) { return a >= 1 && a <= 128 && (a & (a - 1)) == 0; }
}  // namespace

RAVO_EXPORT void* Ravo_Malloc(size_t size) { return std::malloc(size); }

RAVO_EXPORT void* Ravo_Calloc(size_t count, size_t size) { return std::calloc(count, size); }

RAVO_EXPORT void* Ravo_Realloc(void* block, size_t size) { return std::realloc(block, size); }

RAVO_EXPORT void Ravo_Free(void* block) { std::free(block); }

// The block starts d bytes (1..alignment) before the address handed out; the
// byte just before the address keeps d.
RAVO_EXPORT void* Ravo_AlignedMalloc(size_t size, DWORD alignment) {
    if (!AllowedAlignment(alignment) || size > SIZE_MAX - alignment) return nullptr;
    auto* start = static_cast<unsigned char*>(std::malloc(size + alignment));
    if (!start) return nullptr;
    uintptr_t base = reinterpret_cast<uintptr_t>(start);
    // Adding the full alignment before rounding down always leaves room for the offset byte. With
    // alignment 16, base 0x1008 gives 0x1010 and offset 8, while base 0x1000 gives 0x1010 and
    // offset 16.
    uintptr_t address = (base + alignment) & ~static_cast<uintptr_t>(alignment - 1);
    unsigned char* block = start + (address - base);
    std::memset(block, 0, size);
    block[-1] = static_cast<unsigned char>(address - base);
    return block;
}

RAVO_EXPORT void* Ravo_AlignedCalloc(size_t count, size_t size, DWORD alignment) {
    // Refuses a product that would wrap; the zero test avoids dividing by zero.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return Ravo_AlignedMalloc(count * size, alignment);
}

RAVO_EXPORT void Ravo_AlignedFree(void* block) {
    if (!block) return;
    auto* p = static_cast<unsigned char*>(block);
    std::free(p - p[-1]);
}

// A length of 0 never reaches the library, so the pointers may then be null.
RAVO_EXPORT void* Ravo_Memcpy(void* dst, const void* src, size_t n) {
    return n ? std::memcpy(dst, src, n) : dst;
}

RAVO_EXPORT void* Ravo_Memmove(void* dst, const void* src, size_t n) {
    return n ? std::memmove(dst, src, n) : dst;
}

RAVO_EXPORT void* Ravo_Memset(void* dst, int value, size_t n) {
    return n ? std::memset(dst, value, n) : dst;
}

RAVO_EXPORT int Ravo_Memcmp(const void* a, const void* b, size_t n) {
    if (n == 0) return 0;
    int r = std::memcmp(a, b, n);  // compares as unsigned char
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
