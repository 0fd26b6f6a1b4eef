// The module loader: "Name.dll" maps to "Name.so", matched case-insensitively,
// searched in the calling module's folder, then the folders of the process's
// "Path" list (absolute entries only). The current directory is never
// searched; absolute paths load as given (file name matched ignoring case).
// The calling module is found from the return address: a caller whose call
// to LoadLibrary is a tail call is seen as its own caller, so keep the call
// from being one where the folder matters.
// An HMODULE is the dlopen handle; loading a module again answers the same
// handle and counts a reference that FreeLibrary drops.
#pragma once

#include "win32/types.h"

#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

extern "C" {
RAVO_API HMODULE LoadLibraryA(LPCSTR name);
RAVO_API HMODULE LoadLibraryW(LPCWSTR name);
RAVO_API BOOL FreeLibrary(HMODULE module);
RAVO_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// null module: the main program.
RAVO_API DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
RAVO_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
RAVO_API HMODULE GetModuleHandleW(LPCWSTR name);
RAVO_API BOOL GetModuleHandleExW(DWORD flags, LPCWSTR nameOrAddress, HMODULE* module);

// Environment block (the "Path" list uses ';' or ':' between folders).
RAVO_API DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
RAVO_API DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
RAVO_API BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
RAVO_API BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
}

namespace win32 {
// The module containing an address (a function or a static of the caller).
RAVO_API HMODULE ModuleFromAddress(const void* address);
// Folder (with no trailing '/') of the module that holds the address; UTF-8.
RAVO_API bool ModuleFolderOf(const void* address, char* buffer, size_t size);
}  // namespace win32
