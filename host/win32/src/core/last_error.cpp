/*
 * Keeps one error code per thread, zero until first set.
 */
#include "win32/sync.h"

namespace {
thread_local DWORD t_lastError = 0;
}

extern "C" {

DWORD GetLastError(void) { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

}  // extern "C"
