// The host root ($RAVO_HOST_ROOT, default $XDG_DATA_HOME/ravo) and the
// special folders that live under it.
#pragma once

#include "win32/types.h"

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROGRAM_FILES_COMMON 0x002b
#define CSIDL_INTERNET_CACHE 0x0020
#define CSIDL_FONTS 0x0014
#define CSIDL_FLAG_CREATE 0x8000

extern "C" {
// Answers S_OK (0) and the folder, created on demand; E_INVALIDARG for an
// unknown CSIDL.
RAVO_API HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);
RAVO_API HRESULT SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path);
RAVO_API UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
RAVO_API UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
}

namespace win32 {
// The host root folder, UTF-8, no trailing '/'; created on first use. Read
// from the environment on every call (a test may move it); the special
// folders and "C:" paths live under <root>/drive_c, the temporary folder is
// <root>/temp, the registry <root>/registry.
RAVO_API const char* HostRoot();
}  // namespace win32
