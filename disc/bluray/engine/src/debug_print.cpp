// The engine's log texts go to the debugger output.
#include <cstdarg>
#include <cstdio>

#include "engine_context.h"
#include "win32/debug.h"

void BDNAV_Log(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    OutputDebugStringA(text);
}
