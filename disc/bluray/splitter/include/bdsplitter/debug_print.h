// The Blu-ray source module's one log function: a formatted line to the
// debugger output. The message number, the type text and the level are
// carried for the callers' records and not used.
#pragma once

#include <cstdarg>
#include <cstddef>

void DebugPrint(int message, const char* types, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The same, for the push framework's queue: printf-style.
void DebugPrintLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into a zeroed buffer of size bytes, cut so that a newline and the
// terminating zero still fit; answers the text's length.
size_t FormatDebugLine(char* buffer, size_t size, const char* format, va_list args);
