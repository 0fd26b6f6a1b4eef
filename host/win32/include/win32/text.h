// UTF-16 string helpers, the one formatter with Windows semantics, and code
// page conversion. No libc wcs* call touches WCHAR text.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "win32/types.h"

#define CP_ACP 0u  // "ANSI" is UTF-8 here
#define CP_OEMCP 1u
#define CP_UTF7 65000u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

extern "C" {
RAVO_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                                 int dstLen);
RAVO_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst,
                                 int dstLen, LPCSTR defaultChar, LPBOOL usedDefault);

RAVO_API int lstrlenW(LPCWSTR s);
RAVO_API int lstrlenA(LPCSTR s);
RAVO_API LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
RAVO_API LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);
RAVO_API LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
RAVO_API int lstrcmpW(LPCWSTR a, LPCWSTR b);
RAVO_API int lstrcmpiW(LPCWSTR a, LPCWSTR b);
RAVO_API int lstrcmpiA(LPCSTR a, LPCSTR b);

// The Win32 formatters: the output is cut at the capacity; wvsprintf writes
// at most 1024 units.
RAVO_API int wvsprintfW(LPWSTR dst, LPCWSTR fmt, va_list args);
RAVO_API int wsprintfW(LPWSTR dst, LPCWSTR fmt, ...);
RAVO_API int wvsprintfA(LPSTR dst, LPCSTR fmt, va_list args);
RAVO_API int wsprintfA(LPSTR dst, LPCSTR fmt, ...);
}

namespace win32 {

// ---- UTF-16 string helpers (null-safe where noted) -------------------------
RAVO_API size_t WLen(const WCHAR* s);                            // 0 for null
RAVO_API size_t WLenN(const WCHAR* s, size_t max);               // bounded length
RAVO_API WCHAR* WCopy(WCHAR* dst, const WCHAR* src);             // wcscpy
RAVO_API WCHAR* WCopyN(WCHAR* dst, const WCHAR* src, size_t n);  // wcsncpy (pads with 0)
RAVO_API WCHAR* WCat(WCHAR* dst, const WCHAR* src);
RAVO_API WCHAR* WCatN(WCHAR* dst, const WCHAR* src, size_t n);  // wcsncat
RAVO_API int WCmp(const WCHAR* a, const WCHAR* b);              // <0, 0, >0, unsigned units
RAVO_API int WCmpN(const WCHAR* a, const WCHAR* b, size_t n);
RAVO_API int WCmpI(const WCHAR* a, const WCHAR* b);  // case-insensitive (ASCII + Latin-1)
RAVO_API int WCmpNI(const WCHAR* a, const WCHAR* b, size_t n);
RAVO_API const WCHAR* WStr(const WCHAR* hay, const WCHAR* needle);  // wcsstr
RAVO_API const WCHAR* WChr(const WCHAR* s, WCHAR c);
RAVO_API const WCHAR* WRChr(const WCHAR* s, WCHAR c);
RAVO_API WCHAR WToLower(WCHAR c);
RAVO_API WCHAR WToUpper(WCHAR c);
// Bounded copy that always terminates (capacity in units); true when it fit.
RAVO_API bool WCopyBounded(WCHAR* dst, size_t capacity, const WCHAR* src);
RAVO_API bool CopyBounded(char* dst, size_t capacity, const char* src);
// wcstol / wcstoul on UTF-16 (base 0, 10 or 16 as strtol).
RAVO_API long long WToI64(const WCHAR* s, const WCHAR** end, int base);

// UTF-8 <-> UTF-16, lossless (surrogate pairs combined; bad bytes become U+FFFD).
RAVO_API std::u16string Utf8ToUtf16(std::string_view s);
RAVO_API std::string Utf16ToUtf8(std::u16string_view s);
inline std::string Narrow(const WCHAR* s) { return s ? Utf16ToUtf8(s) : std::string(); }
inline std::u16string Widen(const char* s) { return s ? Utf8ToUtf16(s) : std::u16string(); }

// ---- The formatter ----------------------------------------------------------
// printf with Windows semantics: in narrow calls %s is narrow and %S wide, in
// wide calls %s is wide and %S narrow; %hs / %ls force narrow / wide; 'l' on
// integers is 32-bit; 'll', 'I64' are 64-bit; 'I' and 'z' pointer-sized;
// %c / %C follow %s / %S. Flags, width, precision and '*' as C.
// The result is cut to capacity - 1 units and always terminated (capacity > 0).
// Answers the number of units written, or -1 when the text was cut.
RAVO_API int FormatV(char* dst, size_t capacity, const char* fmt, va_list args);
RAVO_API int FormatVW(WCHAR* dst, size_t capacity, const WCHAR* fmt, va_list args);
RAVO_API int Format(char* dst, size_t capacity, const char* fmt, ...);
RAVO_API int FormatW(WCHAR* dst, size_t capacity, const WCHAR* fmt, ...);
// Scanning with Windows semantics (%s narrow/wide as above, 'l' 32-bit).
// 'args' holds the destination pointers in order.
RAVO_API int ScanV(const char* text, const char* fmt, void* const* args, int count);
RAVO_API int ScanVW(const WCHAR* text, const WCHAR* fmt, void* const* args, int count);

}  // namespace win32
