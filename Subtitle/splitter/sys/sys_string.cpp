// Memory and string helpers with C-runtime meaning.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "subtitle/sys_layer.h"

// Hands memory and string calls to the C runtime, so its preconditions hold here too: strings must
// be terminated and targets large enough. Copy, move and compare add a shortcut for zero lengths,
// and the case-blind comparison is a loop of its own.
void* SysMalloc(size_t size) { return std::malloc(size); }
void* SysRealloc(void* p, size_t size) { return std::realloc(p, size); }
void SysFree(void* p) { std::free(p); }
void* SysMemset(void* p, int value, size_t n) { return std::memset(p, value, n); }
// With n zero the runtime is not called, since it forbids null pointers even when there is nothing
// to copy.
void* SysMemcpy(void* dst, const void* src, size_t n) { return n ? std::memcpy(dst, src, n) : dst; }
void* SysMemmove(void* dst, const void* src, size_t n) {
    return n ? std::memmove(dst, src, n) : dst;
}
int SysMemcmp(const void* a, const void* b, size_t n) { return n ? std::memcmp(a, b, n) : 0; }
size_t SysStrlen(const char* s) { return std::strlen(s); }
char* SysStrcpy(char* dst, const char* src) { return std::strcpy(dst, src); }
char* SysStrncpy(char* dst, const char* src, size_t n) { return std::strncpy(dst, src, n); }
char* SysStrcat(char* dst, const char* src) { return std::strcat(dst, src); }
char* SysStrchr(const char* s, int c) { return const_cast<char*>(std::strchr(s, c)); }
char* SysStrrchr(const char* s, int c) { return const_cast<char*>(std::strrchr(s, c)); }
char* SysStrstr(const char* s, const char* p) { return const_cast<char*>(std::strstr(s, p)); }
int SysStrncmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }

int SysStrnicmp(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // The cast keeps bytes from 0x80 up out of the negative range, for which tolower is
        // undefined.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
        // Both strings end here, so the loop must not read on.
        if (ca == 0) return 0;
    }
    return 0;
}

// The largest size_t serves as no limit; the terminator ends the comparison.
int SysStricmp(const char* a, const char* b) { return SysStrnicmp(a, b, static_cast<size_t>(-1)); }
int SysAtoi(const char* s) { return std::atoi(s); }
unsigned long SysStrtoul(const char* s, char** end, int base) { return std::strtoul(s, end, base); }
int SysStrcmp(const char* a, const char* b) { return std::strcmp(a, b); }
