// Narrow (ANSI code page) string calls.
#include <cstring>

#include "decimal.h"
#include "ravobase/runtime.h"

// Puts null checks in front of the C string functions. The copying and appending calls return the
// destination untouched when either pointer is null, and apart from Ravo_SafeStrcat they rely on
// the caller for enough room.
RAVO_EXPORT char* Ravo_Strcpy(char* dst, const char* src) {
    return dst && src ? std::strcpy(dst, src) : dst;
}

RAVO_EXPORT char* Ravo_Strncpy(char* dst, const char* src, size_t n) {
    return dst && src ? std::strncpy(dst, src, n) : dst;
}

RAVO_EXPORT char* Ravo_Strcat(char* dst, const char* src) {
    return dst && src ? std::strcat(dst, src) : dst;
}

RAVO_EXPORT char* Ravo_Strncat(char* dst, const char* src, size_t n) {
    return dst && src ? std::strncat(dst, src, n) : dst;
}

RAVO_EXPORT int Ravo_Strncmp(const char* a, const char* b, size_t n) {
    // A null sorts after any text: the result is 1 when only a is null and -1 when only b is.
    if (!a || !b) return a == b ? 0 : (a ? -1 : 1);
    return std::strncmp(a, b, n);
}

RAVO_EXPORT char* Ravo_Strstr(const char* text, const char* part) {
    if (!text || !part) return nullptr;
    return const_cast<char*>(std::strstr(text, part));
}

RAVO_EXPORT size_t Ravo_Strlen(const char* text) { return text ? std::strlen(text) : 0; }

RAVO_EXPORT int Ravo_Strcmp(const char* a, const char* b) {
    if (!a) return b ? 1 : 0;
    if (!b) return 1;
    int r = std::strcmp(a, b);  // compares as unsigned char
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

RAVO_EXPORT char* Ravo_SafeStrcat(char* dst, size_t capacity, const char* src) {
    if (!dst || !src) return nullptr;
    size_t have = strnlen(dst, capacity);  // no terminator within capacity: refused
    size_t add = std::strlen(src);
    // With capacity 8 and 3 characters present, 4 more fit exactly with the terminator; 5 are
    // refused and the destination stays as it was.
    if (have + add + 1 > capacity) return nullptr;
    std::memcpy(dst + have, src, add + 1);
    return dst;
}

RAVO_EXPORT LONG Ravo_StrToInt(const char* text) { return ravobase::ParseDecimal(text); }
