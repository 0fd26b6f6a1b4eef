// Wide (UTF-16) string calls over the host's UTF-16 helpers.
#include "decimal.h"
#include "ravobase/runtime.h"
#include "win32/text.h"

RAVO_EXPORT WCHAR* Ravo_StrcpyW(WCHAR* dst, const WCHAR* src) {
    // A null on either side copies nothing and hands dst back unchanged.
    return dst && src ? win32::WCopy(dst, src) : dst;
}

RAVO_EXPORT WCHAR* Ravo_StrncpyW(WCHAR* dst, const WCHAR* src, size_t n) {
    return dst && src ? win32::WCopyN(dst, src, n) : dst;
}

RAVO_EXPORT WCHAR* Ravo_StrcatW(WCHAR* dst, const WCHAR* src) {
    return dst && src ? win32::WCat(dst, src) : dst;
}

RAVO_EXPORT WCHAR* Ravo_StrncatW(WCHAR* dst, const WCHAR* src, size_t n) {
    return dst && src ? win32::WCatN(dst, src, n) : dst;
}

RAVO_EXPORT int Ravo_StrncmpW(const WCHAR* a, const WCHAR* b, size_t n) {
    // Two nulls are equal, and a null sorts before any string, even when n is 0.
    if (!a || !b) return a == b ? 0 : (a ? -1 : 1);
    return win32::WCmpN(a, b, n);
}

RAVO_EXPORT WCHAR* Ravo_StrstrW(const WCHAR* text, const WCHAR* part) {
    if (!text || !part) return nullptr;
    return const_cast<WCHAR*>(win32::WStr(text, part));
}

RAVO_EXPORT size_t Ravo_StrlenW(const WCHAR* text) { return win32::WLen(text); }

RAVO_EXPORT int Ravo_StrcmpW(const WCHAR* a, const WCHAR* b) {
    // A single null gives 1 whichever side it is on, unlike in Ravo_StrncmpW, where a null a gives
    // -1.
    if (!a) return b ? 1 : 0;
    if (!b) return 1;
    int r = win32::WCmp(a, b);
    // Callers get exactly -1, 0 or 1, whatever size of difference the helper returns.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

RAVO_EXPORT WCHAR* Ravo_SafeStrcatW(WCHAR* dst, size_t capacityBytes, const WCHAR* src) {
    if (!dst || !src) return nullptr;
    size_t have = win32::WLenN(dst, capacityBytes / 2);  // unterminated: refused below
    size_t add = win32::WLen(src);
    // The capacity is in bytes, and the extra 2 are for the terminator. With 10 bytes, "ab" plus
    // "cd" needs 2 * 4 + 2 = 10 and fits, while "ab" plus "cde" needs 12 and is refused with dst
    // untouched.
    if (2 * (have + add) + 2 > capacityBytes) return nullptr;
    win32::WCopy(dst + have, src);
    return dst;
}

RAVO_EXPORT LONG Ravo_WStrToInt(const WCHAR* text) { return ravobase::ParseDecimal(text); }

RAVO_EXPORT int Ravo_MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen,
                                         LPWSTR dst, int dstLen) {
    return MultiByteToWideChar(codePage, flags, src, srcLen, dst, dstLen);
}

RAVO_EXPORT int Ravo_WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen,
                                         LPSTR dst, int dstLen, LPCSTR defaultChar,
                                         LPBOOL usedDefault) {
    return WideCharToMultiByte(codePage, flags, src, srcLen, dst, dstLen, defaultChar, usedDefault);
}
