// INI-file calls with Windows parsing rules (sections and keys match without
// regard to case, values are trimmed, the first matching key wins, lines
// starting with ';' are comments). A file name without an absolute path lives
// in the Windows folder. UTF-8 files, and UTF-16LE files with a byte-order
// mark, are read; a write keeps the file's encoding and line ends.
#pragma once

#include "win32/types.h"

extern "C" {
RAVO_API DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out,
                                        DWORD size, LPCSTR file);
RAVO_API DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out,
                                        DWORD size, LPCWSTR file);
RAVO_API UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR file);
RAVO_API UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file);
RAVO_API DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR file);
RAVO_API BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
RAVO_API BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);
}
