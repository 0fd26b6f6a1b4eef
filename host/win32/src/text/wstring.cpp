// UTF-16 string helpers and the lstr* calls. Comparisons are ordinal on code
// units; case folding covers ASCII and Latin-1.
#include <climits>
#include <cstdlib>
#include <string>

#include "win32/text.h"

namespace win32 {

size_t WLen(const WCHAR* s) {
    if (!s) return 0;
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Reads at most max units, so s needs no terminator within that range.
size_t WLenN(const WCHAR* s, size_t max) {
    if (!s) return 0;
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

// The terminator is copied too; dst must have room for WLen(src) + 1 units.
WCHAR* WCopy(WCHAR* dst, const WCHAR* src) {
    WCHAR* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

// Follows strncpy: a short source is padded with zeros up to n, and a source of n or more units
// leaves dst without a terminator.
WCHAR* WCopyN(WCHAR* dst, const WCHAR* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

WCHAR* WCat(WCHAR* dst, const WCHAR* src) {
    WCopy(dst + WLen(dst), src);
    return dst;
}

// n limits the units taken from src; the terminator comes on top, so dst needs room for its old
// length + n + 1.
WCHAR* WCatN(WCHAR* dst, const WCHAR* src, size_t n) {
    WCHAR* d = dst + WLen(dst);
    size_t i = 0;
    for (; i < n && src[i]; ++i) d[i] = src[i];
    d[i] = 0;
    return dst;
}

WCHAR WToLower(WCHAR c) {
    // 0xD7 is the multiplication sign, which sits among the capital letters but has no lower case.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<WCHAR>(c + 0x20);
    return c;
}

WCHAR WToUpper(WCHAR c) {
    // 0xF7 is the division sign. 0xFF is left out because its capital, U+0178, lies outside
    // Latin-1.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<WCHAR>(c - 0x20);
    return c;
}

namespace {
// Folds both units before comparing, and answers -1, 0 or 1. With n as SIZE_MAX only a difference
// or the terminator ends the loop.
template <class Fold>
int CompareN(const WCHAR* a, const WCHAR* b, size_t n, Fold fold) {
    for (size_t i = 0; i < n; ++i) {
        const WCHAR ca = fold(a[i]), cb = fold(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        // Both units are zero here, so neither string is read past its end.
        if (ca == 0) return 0;
    }
    return 0;
}
WCHAR Same(WCHAR c) { return c; }
}  // namespace

int WCmp(const WCHAR* a, const WCHAR* b) { return CompareN(a, b, SIZE_MAX, Same); }
int WCmpN(const WCHAR* a, const WCHAR* b, size_t n) { return CompareN(a, b, n, Same); }
int WCmpI(const WCHAR* a, const WCHAR* b) { return CompareN(a, b, SIZE_MAX, WToLower); }
int WCmpNI(const WCHAR* a, const WCHAR* b, size_t n) { return CompareN(a, b, n, WToLower); }

const WCHAR* WStr(const WCHAR* hay, const WCHAR* needle) {
    const size_t n = WLen(needle);
    // An empty or null needle matches at the start.
    if (n == 0) return hay;
    for (; *hay; ++hay) {
        // The comparison stops at the terminator of hay, so a needle longer than the rest is
        // harmless.
        if (*hay == needle[0] && WCmpN(hay, needle, n) == 0) return hay;
    }
    return nullptr;
}

const WCHAR* WChr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        // Tested before the end check, so searching for 0 finds the terminator.
        if (*s == c) return s;
        if (*s == 0) return nullptr;
    }
}

const WCHAR* WRChr(const WCHAR* s, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (*s == 0) return found;
    }
}

// Always terminates dst when it has any room, and answers false if text was cut. Capacity 4 with
// "abcd" stores "abc" and answers false. A null src stores an empty string and counts as fitting.
bool WCopyBounded(WCHAR* dst, size_t capacity, const WCHAR* src) {
    if (!dst || capacity == 0) return false;
    const size_t n = WLenN(src, capacity);
    const bool fits = n < capacity;
    const size_t take = fits ? n : capacity - 1;
    for (size_t i = 0; i < take; ++i) dst[i] = src[i];
    dst[take] = 0;
    return fits;
}

bool CopyBounded(char* dst, size_t capacity, const char* src) {
    if (!dst || capacity == 0) return false;
    // The scan stops at capacity; reaching it means there is no room for the terminator.
    const size_t n = src ? strnlen(src, capacity) : 0;
    const bool fits = n < capacity;
    const size_t take = fits ? n : capacity - 1;
    if (take) std::memcpy(dst, src, take);
    dst[take] = 0;
    return fits;
}

// Parses like strtoll: an out-of-range number is clamped to the limits of long long, and base 0
// picks the base from the prefix.
long long WToI64(const WCHAR* s, const WCHAR** end, int base) {
    if (!s) {
        if (end) *end = s;
        return 0;
    }
    const WCHAR* p = s;
    while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
    // strtoll does the arithmetic on the ASCII run that can belong to a number.
    std::string ascii;
    for (const WCHAR* q = p; *q < 0x80 && *q; ++q) {
        const char c = static_cast<char>(*q);
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && c != '+' && c != '-') break;
        ascii.push_back(c);
    }
    char* stop = nullptr;
    const long long v = std::strtoll(ascii.c_str(), &stop, base);
    // The run holds one char per unit, so an offset in it is also an offset from p. For "  42px"
    // in base 10 the end is s + 4. If no digits were read, the end goes back to s, before the
    // blanks.
    if (end) *end = stop == ascii.c_str() ? s : p + (stop - ascii.c_str());
    return v;
}

}  // namespace win32

using win32::WLen;

extern "C" {

int lstrlenW(LPCWSTR s) { return static_cast<int>(WLen(s)); }
int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) {
    if (!dst || !src) return nullptr;
    return win32::WCopy(dst, src);
}

// max counts the terminator, so 4 keeps at most three units. A null src empties dst.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
    if (!dst || max <= 0) return dst;
    if (!src) {
        dst[0] = 0;
        return dst;
    }
    win32::WCopyBounded(dst, static_cast<size_t>(max), src);
    return dst;
}

LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) {
    if (!dst || !src) return nullptr;
    return win32::WCat(dst, src);
}

// A null string sorts before every other string.
int lstrcmpW(LPCWSTR a, LPCWSTR b) {
    // Within this branch a == b holds only when both are null.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return win32::WCmp(a, b);
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return win32::WCmpI(a, b);
}

// Folds ASCII letters only; other bytes compare by their unsigned value.
int lstrcmpiA(LPCSTR a, LPCSTR b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca += 0x20;
        if (cb >= 'A' && cb <= 'Z') cb += 0x20;
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

}  // extern "C"
