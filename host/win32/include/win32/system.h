// System information.
#pragma once

#include "win32/types.h"

typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW;
static_assert(sizeof(OSVERSIONINFOW) == 276);

#define VER_PLATFORM_WIN32_NT 2u

extern "C" {
// Answers Windows 10.0 (build 19045) on the NT platform; fails unless
// dwOSVersionInfoSize is at least the structure's size.
RAVO_API BOOL GetVersionExW(LPOSVERSIONINFOW info);
}
