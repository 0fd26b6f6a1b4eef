// Logging to the debugger output, cut at 1023 characters.
#include <cstdarg>

#include "ravobase/runtime.h"
#include "win32/debug.h"
#include "win32/text.h"

namespace {

// Formats a message into a stack buffer and passes it to the debugger output. The narrow calls
// share LogV, which ignores a null format; the wide call makes that check itself. Conditions are
// tested before formatting, and the result is 0 whether or not anything was logged.
constexpr size_t kLogUnits = 1024;

void LogV(const char* format, va_list args) {
    if (!format) return;
    char text[kLogUnits];
    win32::FormatV(text, sizeof(text), format, args);
    OutputDebugStringA(text);
}

}  // namespace

RAVO_EXPORT int Ravo_Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(format, args);
    va_end(args);
    return 0;
}

RAVO_EXPORT int Ravo_LogW(const WCHAR* format, ...) {
    if (!format) return 0;
    WCHAR text[kLogUnits];
    va_list args;
    va_start(args, format);
    win32::FormatVW(text, kLogUnits, format, args);
    va_end(args);
    OutputDebugStringW(text);
    return 0;
}

RAVO_EXPORT int Ravo_LogIF(int a, int b, const char* format, ...) {
    if (a != b) return 0;
    va_list args;
    va_start(args, format);
    LogV(format, args);
    va_end(args);
    return 0;
}

// Logs when level and mask share a bit: level 4 with mask 6 does, level 1 does not.
RAVO_EXPORT int Ravo_LevelLog(DWORD level, DWORD mask, const char* format, ...) {
    if ((level & mask) == 0) return 0;
    va_list args;
    va_start(args, format);
    LogV(format, args);
    va_end(args);
    return 0;
}
