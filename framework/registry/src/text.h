// Conversions between the wide text of the interfaces and the ANSI text of
// the records (heap blocks, Ravo_Free them).
#pragma once

#include "win32/types.h"

namespace ledger {

char* ToAnsi(const WCHAR* text);
WCHAR* ToWide(const char* text);
// Number of wide characters the ANSI text takes, without the terminator.
size_t WideLength(const char* text);
// Writes the ANSI text as wide text into room for 'capacity' characters.
void CopyAsWide(const char* text, WCHAR* out, size_t capacity);

}  // namespace ledger
