/*
 * Writes debug text to stderr when RAVO_DEBUG_OUTPUT is exactly "1", with wide text converted to
 * UTF-8 first.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win32/debug.h"
#include "win32/text.h"

namespace {

bool Enabled() {
    // Evaluated once, at the first non-null message; later changes to the variable have no effect.
    static const bool enabled = [] {
        const char* v = std::getenv("RAVO_DEBUG_OUTPUT");
        return v && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}

}  // namespace

extern "C" {

void OutputDebugStringA(LPCSTR text) {
    if (!text || !Enabled()) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void OutputDebugStringW(LPCWSTR text) {
    if (!text || !Enabled()) return;
    OutputDebugStringA(win32::Utf16ToUtf8(text).c_str());
}

}  // extern "C"
