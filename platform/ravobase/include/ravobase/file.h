// File objects over the system's file handles with C-library-like mode
// letters (r, w, a, +; others ignored). "a" starts at position 0.
#pragma once

#include "win32/types.h"

// Made by Ravo_CreateFile, destroyed by Ravo_FreeFile. Not synchronised.
class CRavoFile {
public:
    virtual int Open(const char* path, const char* mode) = 0;  // 1 open; 0 refused
    virtual int IsOpen() = 0;
    virtual int
    Close() = 0;  // 0; -1 when no file is open (Ex: also when its buffer could not be written)
    virtual int Flush() = 0;  // 0; the system's error code; -1 when no file is open
    // Reads up to n bytes and moves the position to just after the first
    // newline among them; writes no terminator. Null when nothing was read.
    virtual char* ReadLine(char* buffer, DWORD n) = 0;
    virtual int WriteString(const char* text) = 0;        // bytes written; -1 when no file is open
    virtual int Reserved(void* a, void* b, void* c) = 0;  // 0 when open, else -1
    virtual int Printf(const char* format,
                       ...) = 0;  // at most 10239 bytes; -1 when no file is open
    virtual DWORD Read(void* buffer, DWORD n) = 0;
    virtual DWORD Write(const void* buffer, DWORD n) = 0;
    virtual LONGLONG GetSize() = 0;                // 0 on failure
    virtual int SeekCurrent(LONGLONG offset) = 0;  // 1; 0 on failure
    virtual int SeekBegin(LONGLONG offset) = 0;
    virtual int SeekEnd(LONGLONG offset) = 0;
    virtual const char* GetFileName() = 0;  // the path last given to Open, or null
    virtual LONGLONG Tell() = 0;            // -1 on failure; 0 when no file is open

    HANDLE handle;   // null while no file is open
    char* fileName;  // heap copy of the last path, kept after Close

protected:
    CRavoFile() = default;
    ~CRavoFile() = default;
};

// A CRavoFile with a write buffer. Waiting bytes reach the file before the
// buffer is dropped or the file closed.
class CRavoFileEx : public CRavoFile {
public:
    // 0; -1 on no memory or when waiting bytes could not be written (the
    // file is then unbuffered); size 0 makes the file unbuffered.
    virtual int SetBufferSize(DWORD size) = 0;
    virtual DWORD GetBufferSize() = 0;

    BYTE* buffer;
    DWORD bufferSize;
    DWORD fill;  // bytes waiting in the buffer

protected:
    CRavoFileEx() = default;
    ~CRavoFileEx() = default;
};

RAVO_EXPORT CRavoFile* Ravo_CreateFile(void);
RAVO_EXPORT void Ravo_FreeFile(CRavoFile* file);
RAVO_EXPORT CRavoFileEx* Ravo_CreateFileEx(void);
RAVO_EXPORT void Ravo_FreeFileEx(CRavoFileEx* file);
