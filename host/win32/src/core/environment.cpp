// The process environment. Names match exactly ("Path" is not "PATH"), so a
// Windows-style ';' list never lands in the variable child processes use.
#include <cstdlib>
#include <mutex>
#include <string>

#include "environment.h"
#include "paths.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "win32/text.h"

using namespace win32::detail;

namespace win32::detail {

std::mutex& EnvironmentLock() {
    // Allocated and never freed, so the lock stays usable for calls made during static
    // destruction.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

bool ReadEnvironment(const char* name, std::string& value) {
    std::lock_guard<std::mutex> g(EnvironmentLock());
    const char* v = std::getenv(name);
    if (!v) return false;
    // Copied while the lock is held, because a later setenv or unsetenv may invalidate the pointer
    // from getenv.
    value = v;
    return true;
}

}  // namespace win32::detail

extern "C" {

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    std::string value;
    // Only a missing variable or a null name ends here; a variable set to an empty string counts
    // as found and goes on to CopyOutA.
    if (!name || !ReadEnvironment(name, value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return CopyOutA(value, buffer, size);
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    std::string value;
    if (!name || !ReadEnvironment(win32::Utf16ToUtf8(name).c_str(), value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return CopyOutW(win32::Utf8ToUtf16(value), buffer, size);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(EnvironmentLock());
    // A null value removes the variable, while an empty string keeps it with empty content.
    // Removing a variable that does not exist succeeds.
    int rc = value ? setenv(name, value, 1) : unsetenv(name);
    if (rc != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Held in a local so that its c_str stays valid during the call. Null is passed on as null,
    // since an empty string would set the variable instead of removing it.
    std::string v = value ? win32::Utf16ToUtf8(value) : std::string();
    return SetEnvironmentVariableA(win32::Utf16ToUtf8(name).c_str(), value ? v.c_str() : nullptr);
}

}  // extern "C"
