// Memory, strings, formatting, logging, time, window messages, modules,
// GUIDs and the library version. Formatting follows the Windows printf rules
// (%s is the call's own width, %S the other, l is 32-bit, I64/ll 64-bit).
#pragma once

#include "win32/time.h"
#include "win32/types.h"

struct tagMSG;  // MSG of the window layer

// Virtual-memory flags of Ravo_VirtualAlloc / Ravo_VirtualFree.
#ifndef MEM_COMMIT
#define MEM_COMMIT 0x00001000u
#endif
#ifndef MEM_RESERVE
#define MEM_RESERVE 0x00002000u
#endif
#ifndef MEM_DECOMMIT
#define MEM_DECOMMIT 0x00004000u
#endif
#ifndef MEM_RELEASE
#define MEM_RELEASE 0x00008000u
#endif
#ifndef PAGE_READWRITE
#define PAGE_READWRITE 0x04u
#endif

// bytes 0-7: calendar seconds since 1970-01-01 UTC; bytes 8-35 untouched.
#pragma pack(push, 4)
struct RavoTimeRecord {
    LONGLONG seconds;
    BYTE reserved[28];
};
#pragma pack(pop)
static_assert(sizeof(RavoTimeRecord) == 36);

// One heap for every module.
RAVO_EXPORT void* Ravo_Malloc(size_t size);
RAVO_EXPORT void* Ravo_Calloc(size_t count, size_t size);
RAVO_EXPORT void* Ravo_Realloc(void* block, size_t size);
RAVO_EXPORT void Ravo_Free(void* block);
// Zero-filled; alignment 1, 2, 4, ... 128, anything else answers null.
RAVO_EXPORT void* Ravo_AlignedMalloc(size_t size, DWORD alignment);
RAVO_EXPORT void* Ravo_AlignedCalloc(size_t count, size_t size, DWORD alignment);
RAVO_EXPORT void Ravo_AlignedFree(void* block);
RAVO_EXPORT void* Ravo_Memcpy(void* dst, const void* src, size_t n);
RAVO_EXPORT void* Ravo_Memmove(void* dst, const void* src, size_t n);
RAVO_EXPORT void* Ravo_Memset(void* dst, int value, size_t n);
RAVO_EXPORT int Ravo_Memcmp(const void* a, const void* b, size_t n);  // -1, 0, 1
RAVO_EXPORT LPVOID Ravo_VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType,
                                     DWORD protect);
RAVO_EXPORT BOOL Ravo_VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);

// Narrow text (ANSI code page = UTF-8).
RAVO_EXPORT char* Ravo_Strcpy(char* dst, const char* src);
RAVO_EXPORT char* Ravo_Strncpy(char* dst, const char* src, size_t n);
RAVO_EXPORT char* Ravo_Strcat(char* dst, const char* src);
RAVO_EXPORT char* Ravo_Strncat(char* dst, const char* src, size_t n);
RAVO_EXPORT int Ravo_Strncmp(const char* a, const char* b, size_t n);
RAVO_EXPORT char* Ravo_Strstr(const char* text, const char* part);
RAVO_EXPORT size_t Ravo_Strlen(const char* text);           // 0 for null
RAVO_EXPORT int Ravo_Strcmp(const char* a, const char* b);  // -1, 0, 1; null sorts after text
// Null when the whole text would not fit (destination left as it is).
RAVO_EXPORT char* Ravo_SafeStrcat(char* dst, size_t capacity, const char* src);
// args: destination pointers in order (at most 20 are used).
RAVO_EXPORT int Ravo_Sscanf(const char* text, const char* format, void* const* args, int count);
// At most 1023 characters and the terminator reach the destination.
RAVO_EXPORT int Ravo_Sprintf(char* dst, const char* format, ...);
// Negative when the text was cut to capacity - 1.
RAVO_EXPORT int Ravo_SafeSprintf(char* dst, size_t capacity, const char* format, ...);
RAVO_EXPORT int Ravo_Printf(const char* format, ...);  // standard output, at most 10239 bytes

// Wide text (UTF-16).
RAVO_EXPORT WCHAR* Ravo_StrcpyW(WCHAR* dst, const WCHAR* src);
RAVO_EXPORT WCHAR* Ravo_StrncpyW(WCHAR* dst, const WCHAR* src, size_t n);
RAVO_EXPORT WCHAR* Ravo_StrcatW(WCHAR* dst, const WCHAR* src);
RAVO_EXPORT WCHAR* Ravo_StrncatW(WCHAR* dst, const WCHAR* src, size_t n);
RAVO_EXPORT int Ravo_StrncmpW(const WCHAR* a, const WCHAR* b, size_t n);
RAVO_EXPORT WCHAR* Ravo_StrstrW(const WCHAR* text, const WCHAR* part);
RAVO_EXPORT size_t Ravo_StrlenW(const WCHAR* text);            // 0 for null
RAVO_EXPORT int Ravo_StrcmpW(const WCHAR* a, const WCHAR* b);  // -1, 0, 1
// capacity in BYTES.
RAVO_EXPORT WCHAR* Ravo_SafeStrcatW(WCHAR* dst, size_t capacityBytes, const WCHAR* src);
RAVO_EXPORT int Ravo_SscanfW(const WCHAR* text, const WCHAR* format, void* const* args, int count);
// At most 1023 characters and the terminator; negative when cut.
RAVO_EXPORT int Ravo_SprintfW(WCHAR* dst, const WCHAR* format, ...);
RAVO_EXPORT int Ravo_SafeSprintfW(WCHAR* dst, size_t capacityChars, const WCHAR* format, ...);
RAVO_EXPORT int Ravo_PrintfW(const WCHAR* format, ...);
RAVO_EXPORT int Ravo_MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen,
                                         LPWSTR dst, int dstLen);
RAVO_EXPORT int Ravo_WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen,
                                         LPSTR dst, int dstLen, LPCSTR defaultChar,
                                         LPBOOL usedDefault);
// Optional sign, then decimal digits; clamped to the 32-bit range; 0 without digits.
RAVO_EXPORT LONG Ravo_StrToInt(const char* text);
RAVO_EXPORT LONG Ravo_WStrToInt(const WCHAR* text);

// Debugger output; texts are cut at 1023 characters; every call answers 0.
RAVO_EXPORT int Ravo_Log(const char* format, ...);
RAVO_EXPORT int Ravo_LogW(const WCHAR* format, ...);
RAVO_EXPORT int Ravo_LogIF(int a, int b, const char* format, ...);  // only when a == b
RAVO_EXPORT int Ravo_LevelLog(DWORD level, DWORD mask, const char* format,
                              ...);  // only when level & mask

// Microseconds from the performance counter.
RAVO_EXPORT ULONGLONG Ravo_GetTime(void);
RAVO_EXPORT int Ravo_GetCurTime(RavoTimeRecord* record);
RAVO_EXPORT double Ravo_DiffTime(RavoTimeRecord a, RavoTimeRecord b);  // seconds, b - a
RAVO_EXPORT MMRESULT Ravo_TimeGetDevCaps(LPTIMECAPS caps, UINT size);
RAVO_EXPORT MMRESULT Ravo_TimeBeginPeriod(UINT period);
RAVO_EXPORT MMRESULT Ravo_TimeEndPeriod(UINT period);
RAVO_EXPORT MMRESULT Ravo_TimeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback,
                                       DWORD_PTR user, UINT flags);
RAVO_EXPORT int Ravo_TimeKillEvent(UINT id);  // 0; -2 for an unknown id; other codes as they are

// Window messages (the wide calls).
RAVO_EXPORT BOOL Ravo_PeekMessage(tagMSG* msg, HWND hwnd, UINT filterMin, UINT filterMax,
                                  UINT remove);
RAVO_EXPORT LRESULT Ravo_DispatchMessage(const tagMSG* msg);
RAVO_EXPORT LRESULT Ravo_SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
RAVO_EXPORT BOOL Ravo_PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
RAVO_EXPORT BOOL Ravo_PostThreadMessage(DWORD threadId, UINT msg, WPARAM wp,
                                        LPARAM lp);  // no-op, 1
RAVO_EXPORT BOOL Ravo_PostSysThreadMessage(DWORD threadId, UINT msg, WPARAM wp,
                                           LPARAM lp);      // no-op, 1
RAVO_EXPORT DWORD Ravo_GetQueueStatus(UINT flags);          // no-op, 0
RAVO_EXPORT UINT Ravo_RegisterWindowMessage(LPCWSTR name);  // no-op, 0

// Modules ("Name.dll" names resolve to Name.so through the host loader).
RAVO_EXPORT HMODULE Ravo_LoadLibrary(LPCSTR path);
RAVO_EXPORT FARPROC Ravo_GetProcAddress(HMODULE module, LPCSTR name);
RAVO_EXPORT BOOL Ravo_FreeLibrary(HMODULE module);

RAVO_EXPORT int Ravo_IsEqualGUID(GUID a, GUID b);
RAVO_EXPORT int Ravo_GetVersion(DWORD* version);  // four values: 0, 0, 0, 15
