// Files with the Win32 open modes, sharing checks within the process,
// directory search and the path helpers the layers use.
#pragma once

#include "win32/types.h"

// These go in the access argument. Some share their bit with a FILE_FLAG_ value (GENERIC_READ and
// FILE_FLAG_WRITE_THROUGH are both 0x80000000), so a constant in the wrong argument still
// compiles.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_READ_DATA 0x00000001u
#define FILE_WRITE_DATA 0x00000002u
#define FILE_APPEND_DATA 0x00000004u
#define DELETE 0x00010000u

// Passed in the same argument as the FILE_ATTRIBUTE_ values. The flags use high bits and the
// attributes low ones, so they combine with | without clashing.
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_WRITE_THROUGH 0x80000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

// Alternatives, not bits: CREATE_NEW | CREATE_ALWAYS would be 3, which is OPEN_EXISTING.
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
// Has every bit set, so compare with it before testing single attributes; otherwise a failed
// lookup passes for a directory.
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
// Also a possible low half of a real size, such as 0x1FFFFFFFF, so by Win32 rules GetLastError
// decides whether the call failed.
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

// The size is split with the high half first: (high << 32) | low, so high 1 and low 0 mean 4 GB.
typedef struct _WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// Same layout with narrow names. In UTF-8 one UTF-16 unit can take three bytes, so a name that
// fits the wide array may be too long for this one.
typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

extern "C" {
// Paths accept '\' and '/'; ANSI paths are UTF-8.
RAVO_API HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                            DWORD creation, DWORD flags, HANDLE templ);
RAVO_API HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                            DWORD creation, DWORD flags, HANDLE templ);
RAVO_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
RAVO_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                        void* overlapped);
RAVO_API BOOL FlushFileBuffers(HANDLE file);
// Takes the distance as one signed 64-bit value, while SetFilePointer splits it into a low part
// and an optional high part.
RAVO_API BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPos,
                               DWORD method);
RAVO_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
RAVO_API BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
RAVO_API DWORD GetFileSize(HANDLE file, LPDWORD high);
// Works at the current file position, so move the pointer to the wanted length first.
RAVO_API BOOL SetEndOfFile(HANDLE file);

RAVO_API BOOL DeleteFileA(LPCSTR path);
RAVO_API BOOL DeleteFileW(LPCWSTR path);
RAVO_API BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
RAVO_API BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
RAVO_API BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
RAVO_API BOOL MoveFileA(LPCSTR from, LPCSTR to);
RAVO_API BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa);
RAVO_API BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES sa);
RAVO_API BOOL RemoveDirectoryW(LPCWSTR path);
RAVO_API BOOL RemoveDirectoryA(LPCSTR path);
RAVO_API DWORD GetFileAttributesA(LPCSTR path);
RAVO_API DWORD GetFileAttributesW(LPCWSTR path);

// Already delivers the first match, so handle that entry before asking FindNextFileW for more. The
// search handle is closed with FindClose, not CloseHandle.
RAVO_API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
RAVO_API BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
RAVO_API HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
RAVO_API BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
RAVO_API BOOL FindClose(HANDLE find);

// Sizes here count characters, not bytes: pass the array length, not its sizeof.
RAVO_API DWORD GetTempPathW(DWORD size, LPWSTR buffer);
RAVO_API DWORD GetTempPathA(DWORD size, LPSTR buffer);
RAVO_API UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR buffer);
RAVO_API DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
}

namespace win32 {
// A Windows-style path as a native path with '/' separators, UTF-8 in and
// out. A drive letter maps under the host root: "C:\\Program Files\\x" is
// $RAVO_HOST_ROOT/drive_c/Program Files/x (drive_<lower-case letter>). Other
// paths only swap '\\' for '/'. An output that does not fit is left empty.
RAVO_API void NativePath(const char* path, char* out, size_t size);
// Creates the folder and its parents; true when it exists afterwards.
RAVO_API bool MakeFolders(const char* nativePath);
}  // namespace win32
