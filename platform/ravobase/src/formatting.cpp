// printf- and scanf-like calls. Every text goes through the host's one
// formatter with Windows semantics; fixed buffers are never overrun, a text
// too long for one is cut with its terminator kept.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ravobase/runtime.h"
#include "win32/text.h"

namespace {

// Turns a format and its arguments into text for a caller's buffer or for standard output, and
// reads values back out of text. Most output calls format into a bounded temporary first and then
// copy or print it, while Ravo_SafeSprintf formats straight into the destination. The scan calls
// take an array of pointers with a count instead of variable arguments, and ScanCount checks both
// before the scanner sees them.
constexpr size_t kSprintfUnits = 1024;
constexpr size_t kPrintfUnits = 10240;
constexpr int kMaxScanArgs = 20;

size_t CopyText(char* dst, const char* src) {
    size_t n = std::strlen(src);
    std::memcpy(dst, src, n + 1);
    return n;
}

// Limits the count to 0..20: 25 becomes 20 and -3 becomes 0. A positive count without an array
// gives -1, which the callers turn into a result of 0.
int ScanCount(void* const* args, int count) {
    if (count <= 0) return 0;
    if (!args) return -1;
    return count < kMaxScanArgs ? count : kMaxScanArgs;
}

}  // namespace

// The destination's size is not known here, so it must have room for the whole result, up to 1024
// bytes with the terminator. A null format stores an empty string.
RAVO_EXPORT int Ravo_Sprintf(char* dst, const char* format, ...) {
    if (!dst) return 0;
    char text[kSprintfUnits] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        win32::FormatV(text, sizeof(text), format, args);
        va_end(args);
    }
    return static_cast<int>(CopyText(dst, text));
}

RAVO_EXPORT int Ravo_SafeSprintf(char* dst, size_t capacity, const char* format, ...) {
    if (!dst || capacity == 0) return -1;
    if (!format) {
        dst[0] = 0;
        return 0;
    }
    va_list args;
    va_start(args, format);
    int n = win32::FormatV(dst, capacity, format, args);
    va_end(args);
    return n;
}

RAVO_EXPORT int Ravo_Printf(const char* format, ...) {
    if (!format) return 0;
    char text[kPrintfUnits];
    va_list args;
    va_start(args, format);
    win32::FormatV(text, sizeof(text), format, args);
    va_end(args);
    size_t n = std::strlen(text);
    std::fwrite(text, 1, n, stdout);
    // Flushed at once so the text does not linger in the stdio buffer.
    std::fflush(stdout);
    return static_cast<int>(n);
}

RAVO_EXPORT int Ravo_SprintfW(WCHAR* dst, const WCHAR* format, ...) {
    if (!dst) return 0;
    WCHAR text[kSprintfUnits] = {0};
    int n = 0;
    if (format) {
        va_list args;
        va_start(args, format);
        n = win32::FormatVW(text, kSprintfUnits, format, args);
        va_end(args);
    }
    win32::WCopy(dst, text);
    return n;
}

RAVO_EXPORT int Ravo_SafeSprintfW(WCHAR* dst, size_t capacityChars, const WCHAR* format, ...) {
    // The division keeps the byte count of the allocation below from wrapping round to a small
    // number.
    if (!dst || capacityChars == 0 || capacityChars > SIZE_MAX / sizeof(WCHAR)) return 0;
    auto* text = static_cast<WCHAR*>(std::malloc(capacityChars * sizeof(WCHAR)));
    if (!text) return 0;
    text[0] = 0;
    int n = 0;
    if (format) {
        va_list args;
        va_start(args, format);
        n = win32::FormatVW(text, capacityChars, format, args);
        va_end(args);
    }
    win32::WCopy(dst, text);
    std::free(text);
    return n;
}

// Formats wide, converts to the ANSI code page and writes at most 10240 bytes,
// cut at a character boundary.
RAVO_EXPORT int Ravo_PrintfW(const WCHAR* format, ...) {
    if (!format) return 0;
    WCHAR text[kPrintfUnits];
    va_list args;
    va_start(args, format);
    win32::FormatVW(text, kPrintfUnits, format, args);
    va_end(args);
    int units = static_cast<int>(win32::WLen(text));
    if (units == 0) return 0;
    // The first conversion only measures. The length is passed explicitly, so the terminator is
    // neither converted nor counted.
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return 0;
    auto* narrow = static_cast<char*>(std::malloc(static_cast<size_t>(bytes)));
    if (!narrow) return 0;
    bytes = WideCharToMultiByte(CP_ACP, 0, text, units, narrow, bytes, nullptr, nullptr);
    size_t n = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    if (n > kPrintfUnits) {
        // Since more than 10240 bytes exist, narrow[n] is a valid byte, the first one left out. In
        // UTF-8, if a three-byte character starts at index 10239, index 10240 holds a continuation
        // byte, so n steps back to 10239 and the whole character is dropped.
        n = kPrintfUnits;
        while (n > 0 && (static_cast<unsigned char>(narrow[n]) & 0xC0) == 0x80) --n;
    }
    std::fwrite(narrow, 1, n, stdout);
    std::fflush(stdout);
    std::free(narrow);
    return static_cast<int>(n);
}

RAVO_EXPORT int Ravo_Sscanf(const char* text, const char* format, void* const* args, int count) {
    int n = ScanCount(args, count);
    if (n < 0 || !text || !format) return 0;
    return win32::ScanV(text, format, args, n);
}

RAVO_EXPORT int Ravo_SscanfW(const WCHAR* text, const WCHAR* format, void* const* args, int count) {
    int n = ScanCount(args, count);
    if (n < 0 || !text || !format) return 0;
    return win32::ScanVW(text, format, args, n);
}
