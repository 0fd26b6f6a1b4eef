// Thin file, search, string and thread helpers between the subtitle engine
// and the host. Narrow file names; 32-bit sizes and offsets throughout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/windows.h"

struct SysFile;
struct SysFind;

enum SysFileMode : int {
    SYS_OPEN_READ = 1,         // read, shared; must exist
    SYS_OPEN_WRITE = 2,        // write; truncate or create
    SYS_OPEN_APPEND = 3,       // write; open or create, at the end
    SYS_OPEN_UPDATE = 4,       // read/write; must exist
    SYS_OPEN_REWRITE = 5,      // read/write; truncate or create
    SYS_OPEN_SHARED_RW = 6,    // read/write shared; open or create, at the end
    SYS_OPEN_WRITE_BEHIND = 7  // write through a background thread
};

constexpr DWORD kSysWriteBehindBufferSize = 0x20000;

SysFile* SysFileOpen(const char* name, int mode);
SysFile* SysFileOpenWrite(const char* name);
int SysFileClose(SysFile* file);
LONG SysFileGetSize(SysFile* file);
LONG SysFileRead(SysFile* file, void* buffer, LONG count);
LONG SysFileWrite(SysFile* file, const void* data, LONG count);
LONG SysFileSeek(SysFile* file, int origin, LONG offset);
LONG SysFileTell(SysFile* file);
int SysFileExists(const char* name);
int SysDirExists(const char* path);
int SysDirCreate(const char* path);

enum SysFindKind : int { SYS_FIND_FILES = 0, SYS_FIND_DIRS = 1, SYS_FIND_BOTH = 2 };
SysFind* SysFindOpen(const char* path, int* kind);
int SysFindNext(SysFind* find, char* path, int* kind);
void SysFindClose(SysFind* find);

void* SysMalloc(size_t size);
void* SysRealloc(void* p, size_t size);
void SysFree(void* p);
void* SysMemset(void* p, int value, size_t n);
void* SysMemcpy(void* dst, const void* src, size_t n);
void* SysMemmove(void* dst, const void* src, size_t n);
int SysMemcmp(const void* a, const void* b, size_t n);
size_t SysStrlen(const char* s);
char* SysStrcpy(char* dst, const char* src);
char* SysStrncpy(char* dst, const char* src, size_t n);
char* SysStrcat(char* dst, const char* src);
char* SysStrchr(const char* s, int c);
char* SysStrrchr(const char* s, int c);
char* SysStrstr(const char* s, const char* pattern);
int SysStrncmp(const char* a, const char* b, size_t n);
int SysStrcmp(const char* a, const char* b);
int SysStricmp(const char* a, const char* b);
int SysStrnicmp(const char* a, const char* b, size_t n);
int SysAtoi(const char* s);
unsigned long SysStrtoul(const char* s, char** end, int base);

// What the synchronisation wrappers answer.
enum SysStatus : int {
    SYS_OK = 0,
    SYS_HOST_FAILED = 1,  // the host call failed (or a wait timed out)
    SYS_NULL_HANDLE = 2,
};
CRITICAL_SECTION* SysCritSecCreate();
SysStatus SysCritSecDelete(CRITICAL_SECTION* cs);
SysStatus SysCritSecEnter(CRITICAL_SECTION* cs);
SysStatus SysCritSecLeave(CRITICAL_SECTION* cs);
HANDLE SysEventCreate(int manualReset);
SysStatus SysEventClose(HANDLE ev);
SysStatus SysEventSet(HANDLE ev);
SysStatus SysEventReset(HANDLE ev);
SysStatus SysEventWait(HANDLE ev, LONG timeoutMs);
typedef DWORD(WINAPI* SysThreadProc)(void* arg);
HANDLE SysThreadCreate(SysThreadProc proc, void* arg);
SysStatus SysThreadResume(HANDLE thread);
SysStatus SysThreadClose(HANDLE thread);
SysStatus SysSleep(DWORD ms);
