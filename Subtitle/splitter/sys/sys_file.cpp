// Plain files with the seven open modes.
#include <new>

#include "sys_file_object.h"

namespace {

// Wraps Win32 file handles in SysFile objects. SysFileOpen turns a mode number into CreateFileA
// arguments, and mode 7 adds a write-behind part through which later writes go. Size and seek
// flush that part first, so the handle reflects what was written. SysFileClose frees the object,
// so the pointer must not be used afterwards.
struct ModeSpec {
    DWORD access, share, creation;
    bool atEnd;
};

ModeSpec SpecFor(int mode) {
    // Only the low 16 bits of the mode count. SysFileOpen tests for mode 7 with the same cast, and
    // the two must agree.
    switch (static_cast<uint16_t>(mode)) {
        case 1:
            // Shares with writers, so a file that another program is still writing can be read.
            // The default mode shares with readers only.
            return {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, false};
        case 2:
            return {GENERIC_WRITE, 0, CREATE_ALWAYS, false};
        case 3:
            return {GENERIC_WRITE, 0, OPEN_ALWAYS, true};
        case 4:
            return {GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, false};
        case 5:
            return {GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, false};
        case 6:
            return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
                    true};
        case 7:
            return {GENERIC_WRITE, 0, CREATE_ALWAYS, false};
        default:
            return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, false};
    }
}

bool Usable(SysFile* f) {
    return f && (f->kind == SYS_KIND_PLAIN || f->kind == SYS_KIND_WRITE_BEHIND);
}

DWORD MethodFor(int origin) {
    // Here 1 means the end and 2 the current position, the reverse of SEEK_CUR and SEEK_END in C.
    if (origin == 1) return FILE_END;
    if (origin == 2) return FILE_CURRENT;
    return FILE_BEGIN;
}

}  // namespace

SysFile* SysFileOpen(const char* name, int mode) {
    if (!name) return nullptr;
    const ModeSpec spec = SpecFor(mode);
    HANDLE h = CreateFileA(name, spec.access, spec.share, nullptr, spec.creation,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    if (spec.atEnd) SetFilePointer(h, 0, nullptr, FILE_END);
    const bool writeBehind = static_cast<uint16_t>(mode) == 7;
    // The write-behind part sits directly behind the SysFile in one block, so a single SysFree
    // releases both.
    const size_t bytes = sizeof(SysFile) + (writeBehind ? sizeof(SysWriteBehind) : 0);
    auto* block = static_cast<BYTE*>(SysMalloc(bytes));
    if (!block) {
        CloseHandle(h);
        return nullptr;
    }
    SysMemset(block, 0, bytes);
    auto* f = reinterpret_cast<SysFile*>(block);
    f->handle = h;
    f->kind = SYS_KIND_PLAIN;
    if (writeBehind) {
        // The part is constructed before SysWriteBehindStart is given the file.
        f->wb = new (block + sizeof(SysFile)) SysWriteBehind{};
        if (!SysWriteBehindStart(f)) {
            CloseHandle(h);
            SysFree(block);
            return nullptr;
        }
    }
    return f;
}

SysFile* SysFileOpenWrite(const char* name) { return SysFileOpen(name, 2); }

int SysFileClose(SysFile* f) {
    if (!f) return 0;
    if (!Usable(f)) {
        SysFree(f);
        return 0;
    }
    // Stopped while the handle is still open, before CloseHandle makes it invalid.
    if (f->kind == SYS_KIND_WRITE_BEHIND) SysWriteBehindStop(f);
    const int closed = CloseHandle(f->handle) ? 1 : 0;
    SysFree(f);
    return closed;
}

LONG SysFileGetSize(SysFile* f) {
    if (!Usable(f)) return 0;
    if (f->kind == SYS_KIND_WRITE_BEHIND && !SysWriteBehindFlush(f)) return -1;
    // Returns the low 32 bits of the size as a signed value; a caller that converts it to uint32_t
    // gets sizes from 2 to 4 GiB back as positive numbers.
    return static_cast<LONG>(GetFileSize(f->handle, nullptr));
}

LONG SysFileRead(SysFile* f, void* buffer, LONG count) {
    if (!Usable(f) || !buffer || count <= 0) return 0;
    DWORD got = 0;
    // A failed read gives 0, the same as the end of the file, so read loops stop on either.
    if (!ReadFile(f->handle, buffer, static_cast<DWORD>(count), &got, nullptr)) return 0;
    return static_cast<LONG>(got);
}

LONG SysFileWrite(SysFile* f, const void* data, LONG count) {
    if (!Usable(f) || !data || count < 0) return 0;
    if (f->kind == SYS_KIND_WRITE_BEHIND) return SysWriteBehindWrite(f, data, count);
    DWORD put = 0;
    if (!WriteFile(f->handle, data, static_cast<DWORD>(count), &put, nullptr)) return 0;
    return static_cast<LONG>(put);
}

LONG SysFileSeek(SysFile* f, int origin, LONG offset) {
    if (!Usable(f)) return 0;
    if (f->kind == SYS_KIND_WRITE_BEHIND && !SysWriteBehindFlush(f)) return -1;
    const DWORD pos = SetFilePointer(f->handle, offset, nullptr, MethodFor(origin));
    if (pos == INVALID_SET_FILE_POINTER) return -1;
    // SysFileTell answers from this field for write-behind files, so it must follow each seek.
    // Success returns 0, not the new position.
    if (f->kind == SYS_KIND_WRITE_BEHIND) f->wb->position = static_cast<LONG>(pos);
    return 0;
}

LONG SysFileTell(SysFile* f) {
    if (!Usable(f)) return 0;
    if (f->kind == SYS_KIND_WRITE_BEHIND) return f->wb->position;
    return static_cast<LONG>(SetFilePointer(f->handle, 0, nullptr, FILE_CURRENT));
}

int SysFileExists(const char* name) {
    if (!name) return 0;
    const DWORD a = GetFileAttributesA(name);
    return (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) ? 1 : 0;
}

int SysDirExists(const char* path) {
    if (!path) return 0;
    const DWORD a = GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, including the directory bit, so a missing path
    // must be ruled out before that bit is tested.
    return (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) ? 1 : 0;
}

// Creates one level only, and gives 0 if the directory already exists.
int SysDirCreate(const char* path) { return path && CreateDirectoryA(path, nullptr) ? 1 : 0; }
