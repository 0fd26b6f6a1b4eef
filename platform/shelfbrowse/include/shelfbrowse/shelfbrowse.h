// Shelfbrowse: reads files and lists folders the same way whether they lie on
// a local drive or behind an HTTP server.
#pragma once

#include "com/com.h"
#include "win32/types.h"

// A stream over one file, local or remote. No interface query; slot order is
// the order below. The object keeps no read position.
struct IShelfbrowser {
    virtual HRESULT STDMETHODCALLTYPE Open(LPCWSTR url) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSize(ULONGLONG* size) = 0;
    // 0 or 3 (end of stream) when bytes were delivered; E_FAIL on a failed stream.
    virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, LONGLONG position, DWORD length,
                                           DWORD* read) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

// One entry of a folder listing; freed only by ReleaseFolderSubitem.
struct FolderSubitem {
    INT32 type;  // local: 1 folder, 0 file; remote: the item's type attribute
    WCHAR* name;
    WCHAR* uri;
    FolderSubitem* next;
};

extern "C" {
RAVO_API IShelfbrowser* CreateShelfbrowser();
RAVO_API HRESULT GetFolderSubitem(LPCWSTR path, FolderSubitem** list);
RAVO_API HRESULT ReleaseFolderSubitem(FolderSubitem* list);
}
