// File functions of the table over the content dealer's stream object.
#include <cstdlib>
#include <new>

#include "bddata/bdio.h"
#include "shelfbrowse/shelfbrowse.h"

namespace {

// Counts the terminating zero, so root and path together may have at most 1023 characters.
constexpr size_t kFullPathChars = 1024;

// Owns the stream. The position is kept here because the stream's Read is given an explicit
// offset.
struct ShelfFile {
    IShelfbrowser* stream;
    uint64_t position;
    uint64_t size;
};

int DoNothing() { return 0; }

size_t WideLength(const WCHAR* s) {
    size_t n = 0;
    while (s && s[n]) ++n;
    return n;
}

// Joins root and path with nothing between them, so one of the two must supply the separator. The
// last argument is ignored, and null is returned on any failure.
void* ShelfOpen(const WCHAR* root, const WCHAR* path, int) {
    WCHAR full[kFullPathChars];
    size_t a = WideLength(root), b = WideLength(path);
    if (a + b + 1 > kFullPathChars) return nullptr;
    for (size_t i = 0; i < a; ++i) full[i] = root[i];
    for (size_t i = 0; i < b; ++i) full[a + i] = path[i];
    full[a + b] = 0;
    IShelfbrowser* stream = CreateShelfbrowser();
    if (!stream) return nullptr;
    ULONGLONG size = 0;
    ShelfFile* file = nullptr;
    // file stays null if opening, sizing or the allocation fails, so the single Release below
    // covers all three cases.
    if (stream->Open(full) == 0 && stream->GetSize(&size) == 0)
        file = new (std::nothrow) ShelfFile{stream, 0, size};
    if (file) return file;
    stream->Release();
    return nullptr;
}

int ShelfSeek(void* handle, int64_t offset, int origin) {
    auto* f = static_cast<ShelfFile*>(handle);
    if (!f) return 0;
    if (origin == 0) f->position = static_cast<uint64_t>(offset);
    // A negative offset works through unsigned wraparound: position 100 with offset -20 gives 80.
    if (origin == 1) f->position += static_cast<uint64_t>(offset);
    if (origin == 2) f->position = f->size - static_cast<uint64_t>(offset);
    return 1;
}

int ShelfTell(void* handle, uint64_t* position) {
    auto* f = static_cast<ShelfFile*>(handle);
    if (!f) return 0;
    if (position) *position = f->position;
    return 1;
}

int ShelfGetSize(void* handle, uint64_t* size) {
    auto* f = static_cast<ShelfFile*>(handle);
    if (!f) return 0;
    if (size) *size = f->size;
    return 1;
}

int ShelfRead(void* handle, void* buffer, uint32_t length, uint32_t* count, int32_t* error) {
    auto* f = static_cast<ShelfFile*>(handle);
    DWORD got = 0;
    HRESULT hr =
        f ? f->stream->Read(buffer, static_cast<LONGLONG>(f->position), length, &got) : E_FAIL;
    // A result of 3 also counts as success, with got holding the number of bytes delivered. Any
    // other non-zero result, or a null handle, reports a count of 0 and error -4.
    bool ok = hr == 0 || hr == 3;
    if (count) *count = ok ? got : 0;
    if (error) *error = ok ? 0 : -4;
    return ok ? 1 : 0;
}

int ShelfClose(void* handle) {
    auto* f = static_cast<ShelfFile*>(handle);
    if (!f) return 0;
    // The stream is closed and released before delete, since the pointer to it lives in f.
    f->stream->Close();
    f->stream->Release();
    delete f;
    return 1;
}

}  // namespace

// The table keeps the root pointer itself, so the string must live as long as the table is in use.
// Slots with no work to do here get DoNothing.
void BDIO_FillShelfCallbacks(BdFileCallbacks* t, const WCHAR* root, BdUnitHookFn unitHook) {
    if (!t) return;
    *t = BdFileCallbacks{root,
                         DoNothing,
                         DoNothing,
                         DoNothing,
                         ShelfOpen,
                         ShelfSeek,
                         ShelfTell,
                         ShelfGetSize,
                         ShelfRead,
                         ShelfClose,
                         const_cast<WCHAR*>(root),
                         unitHook};
}
