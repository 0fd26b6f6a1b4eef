/*
 * Converts between wide and ANSI text by asking the conversion call for the size first, then
 * filling a block of that size; null input counts as empty text.
 */
#include "text.h"

#include "ravobase/ravobase.h"
#include "win32/text.h"

namespace ledger {

char* ToAnsi(const WCHAR* text) {
    if (!text) text = u"";
    int n = Ravo_WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // A failed size query leaves room for the NUL alone, so the result is an empty string, not
    // null.
    if (n <= 0) n = 1;
    auto* out = static_cast<char*>(Ravo_Malloc(static_cast<size_t>(n)));
    if (!out) return nullptr;
    out[0] = 0;
    Ravo_WideCharToMultiByte(CP_ACP, 0, text, -1, out, n, nullptr, nullptr);
    return out;
}

size_t WideLength(const char* text) {
    int n = Ravo_MultiByteToWideChar(CP_ACP, 0, text ? text : "", -1, nullptr, 0);
    // Passing -1 makes the count include the terminator: for "abc" n is 4 and the result 3.
    return n > 0 ? static_cast<size_t>(n - 1) : 0;
}

void CopyAsWide(const char* text, WCHAR* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    int n =
        Ravo_MultiByteToWideChar(CP_ACP, 0, text ? text : "", -1, out, static_cast<int>(capacity));
    if (n <= 0) out[0] = 0;
    out[capacity - 1] = 0;
}

WCHAR* ToWide(const char* text) {
    size_t n = WideLength(text) + 1;
    auto* out = static_cast<WCHAR*>(Ravo_Malloc(n * sizeof(WCHAR)));
    if (out) CopyAsWide(text, out, n);
    return out;
}

}  // namespace ledger
