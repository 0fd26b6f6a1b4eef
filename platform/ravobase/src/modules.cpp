// Library loading, GUID comparison and the library's version.
#include <cstring>

#include "ravobase/runtime.h"
#include "win32/module.h"

// The host loader resolves "Name.dll" beside the module that calls it (then
// along "Path", never in the current directory). That caller must be this
// library, which sits with every other module, so the call is kept from
// becoming a tail call that would make our caller's folder the first one.
RAVO_EXPORT HMODULE Ravo_LoadLibrary(LPCSTR path) {
    if (!path) return nullptr;
    HMODULE module = LoadLibraryA(path);
    asm volatile("" ::: "memory");
    return module;
}

RAVO_EXPORT FARPROC Ravo_GetProcAddress(HMODULE module, LPCSTR name) {
    return module && name ? GetProcAddress(module, name) : nullptr;
}

RAVO_EXPORT BOOL Ravo_FreeLibrary(HMODULE module) { return module ? FreeLibrary(module) : 1; }

RAVO_EXPORT int Ravo_IsEqualGUID(GUID a, GUID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0 ? 1 : 0;
}

RAVO_EXPORT int Ravo_GetVersion(DWORD* version) {
    if (!version) return 0;
    version[0] = 0;
    version[1] = 0;
    version[2] = 0;
    version[3] = 15;
    return 1;
}
