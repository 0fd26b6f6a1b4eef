// The file object shared by the plain and the write-behind file code.
#pragma once

#include <atomic>

#include "subtitle/sys_layer.h"

struct SysWriteBehind {
    HANDLE thread;
    CRITICAL_SECTION* lock;
    HANDLE wake;
    LONG position;  // logical position
    std::atomic<LONG> stop;
    LONG drain;              // next buffer the writer empties
    LONG fill;               // buffer Write fills
    std::atomic<LONG> full;  // buffers waiting for the writer
    std::atomic<DWORD> size[3];
    BYTE buffer[3][kSysWriteBehindBufferSize];
};

enum : DWORD { SYS_KIND_PLAIN = 1, SYS_KIND_WRITE_BEHIND = 3 };

struct SysFile {
    HANDLE handle;
    DWORD kind;
    SysWriteBehind* wb;
};

// Write-behind half (sys_write_behind.cpp).
bool SysWriteBehindStart(SysFile* file);
bool SysWriteBehindFlush(SysFile* file);
LONG SysWriteBehindWrite(SysFile* file, const void* data, LONG count);
void SysWriteBehindStop(SysFile* file);
