// The module's log lines go to the debugger output, one line per call.
#include "bdsplitter/debug_print.h"

#include <cstdio>
#include <cstring>

#include "win32/debug.h"

namespace {

// Both entry points gather their arguments into a va_list and share PrintV, which formats into a
// 1024-byte stack buffer and passes the finished line to OutputDebugStringA.
constexpr size_t kLineBytes = 1024;

void PrintV(const char* format, va_list args) {
    char line[kLineBytes];
    FormatDebugLine(line, sizeof line, format, args);
    OutputDebugStringA(line);
}

}  // namespace

size_t FormatDebugLine(char* buffer, size_t size, const char* format, va_list args) {
    if (!buffer || size < 2) return 0;
    std::memset(buffer, 0, size);
    int n = std::vsnprintf(buffer, size - 1, format ? format : "", args);
    size_t length = n < 0 ? 0 : static_cast<size_t>(n);
    // vsnprintf answers the length the whole text would have had, so a cut text needs this clamp:
    // with size 1024, 3000 characters give 1022, the newline lands at index 1022 and the zero at
    // 1023.
    if (length > size - 2) length = size - 2;
    buffer[length] = '\n';
    buffer[length + 1] = 0;
    return length + 1;
}

void DebugPrint(int, const char*, int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintV(format, args);
    va_end(args);
}

void DebugPrintLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintV(format, args);
    va_end(args);
}
