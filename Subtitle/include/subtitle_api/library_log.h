// The decoder libraries' log: printf-style text handed to a callback.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace subtitle_log {

inline void Send(void (*sink)(const char*), const char* format, va_list args) {
    if (!sink) return;
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    sink(text);
}

}  // namespace subtitle_log
