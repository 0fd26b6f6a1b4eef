// Debugger output: standard error, only when RAVO_DEBUG_OUTPUT=1.
#pragma once

#include "win32/types.h"

extern "C" {
RAVO_API void OutputDebugStringA(LPCSTR text);
RAVO_API void OutputDebugStringW(LPCWSTR text);
}
