// Directory search that reports entries as folder prefix + name.
#include "subtitle/sys_layer.h"

// Searches a folder one entry ahead of the caller. Opening puts the first match into data, and
// SysFindNext skips held entries outside the filter, reports the one that passes and fetches its
// successor at once. hasMore therefore says whether data holds an entry not yet reported. A search
// without a match still yields an object, which SysFindClose has to release.
struct SysFind {
    int filter;
    int hasMore;
    char* prefix;
    HANDLE handle;
    WIN32_FIND_DATAA data;
};

namespace {

DWORD MaskFor(int filter) {
    if (filter == SYS_FIND_DIRS) return FILE_ATTRIBUTE_DIRECTORY;
    if (filter == SYS_FIND_BOTH) return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
    return FILE_ATTRIBUTE_ARCHIVE;
}

}  // namespace

SysFind* SysFindOpen(const char* path, int* kind) {
    if (!path) return nullptr;
    auto* f = static_cast<SysFind*>(SysMalloc(sizeof(SysFind)));
    if (!f) return nullptr;
    SysMemset(f, 0, sizeof(SysFind));
    const size_t len = SysStrlen(path);
    // Leaves room for the three characters of "*.*" and the terminator.
    f->prefix = static_cast<char*>(SysMalloc(len + 4));
    if (!f->prefix) {
        SysFree(f);
        return nullptr;
    }
    SysStrcpy(f->prefix, path);
    if (len > 0 && (path[len - 1] == '/' || path[len - 1] == '\\')) SysStrcat(f->prefix, "*.*");
    f->handle = FindFirstFileA(f->prefix, &f->data);
    f->hasMore = f->handle != INVALID_HANDLE_VALUE;
    // A bare name searches the current folder; its prefix is empty.
    char* cut = f->prefix;
    for (char* p = f->prefix; *p; ++p)
        if (*p == '/' || *p == '\\') cut = p + 1;
    *cut = '\0';
    f->filter = kind ? *kind : SYS_FIND_FILES;
    return f;
}

int SysFindNext(SysFind* f, char* path, int* kind) {
    if (!f || !path || !f->hasMore) return 0;
    const DWORD mask = MaskFor(f->filter);
    // One shared bit is enough to pass; a file without the archive attribute is skipped under the
    // default filter.
    while (!(f->data.dwFileAttributes & mask)) {
        if (!FindNextFileA(f->handle, &f->data)) {
            f->hasMore = 0;
            return 0;
        }
    }
    SysStrcpy(path, f->prefix);
    SysStrcat(path, f->data.cFileName);
    if (kind) *kind = (f->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    f->hasMore = FindNextFileA(f->handle, &f->data) ? 1 : 0;
    return 1;
}

void SysFindClose(SysFind* f) {
    if (!f) return;
    if (f->handle && f->handle != INVALID_HANDLE_VALUE) FindClose(f->handle);
    SysFree(f->prefix);
    SysFree(f);
}
