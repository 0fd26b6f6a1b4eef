/*
 * Answers the temp and current directories and makes up temporary file names. The temp folder lies
 * under the host root and is requested from MakeFolders each time it is asked for. Names are built
 * as UTF-16 and turned into a native path just for the file creation that claims them.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "paths.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/sync.h"
#include "win32/text.h"
#include "win32/time.h"

using namespace win32::detail;

namespace {

std::string TempFolder() {
    std::string p = std::string(win32::HostRoot()) + "/temp";
    win32::MakeFolders(p.c_str());
    return p + "/";
}

}  // namespace

extern "C" {

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    return CopyOutW(win32::Utf8ToUtf16(TempFolder()), buffer, size);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) { return CopyOutA(TempFolder(), buffer, size); }

// folder + up to three prefix characters + four hex digits + ".tmp"; with
// unique 0 the name is made unique by creating the file.
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR buffer) {
    if (!folder || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string base = folder;
    if (!base.empty() && base.back() != u'/' && base.back() != u'\\') base += u'/';
    if (prefix) base += std::u16string(prefix).substr(0, 3);
    auto nameFor = [&](UINT n) {
        static const char16_t hex[] = u"0123456789ABCDEF";
        std::u16string s = base;
        for (int shift = 12; shift >= 0; shift -= 4) s += hex[(n >> shift) & 0xF];
        return s + u".tmp";
    };
    if (unique != 0) {
        // Just the low 16 bits count and no file is created: 0x1ABCD gives a name ending in
        // ABCD.tmp and returns 0xABCD.
        std::u16string name = nameFor(unique & 0xFFFF);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        CopyOutW(name, buffer, MAX_PATH);
        return unique & 0xFFFF;
    }
    // The low bit keeps start at 1 or more, so start + i - 1 cannot wrap below zero.
    UINT start = (GetTickCount() & 0xFFFF) | 1;
    for (UINT i = 0; i < 0xFFFF; ++i) {
        // Walks 1 to 0xFFFF and wraps past 0, which is the failure answer. From start 0xFFFF the
        // first n is 0xFFFF, the next 1.
        UINT n = ((start + i - 1) % 0xFFFF) + 1;
        std::u16string name = nameFor(n);
        if (name.size() >= MAX_PATH) break;
        std::string native = MatchCase(ToNativeW(name.c_str()));
        // O_EXCL makes creation itself the test for a free name, so two processes cannot both
        // claim one.
        int fd = open(native.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            CopyOutW(name, buffer, MAX_PATH);
            return n;
        }
        // A taken name moves on to the next number; other errors end the search at once.
        if (errno != EEXIST) {
            SetLastError(errno == ENOENT ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    char buf[4096];
    if (!getcwd(buf, sizeof(buf))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return CopyOutW(win32::Utf8ToUtf16(buf), buffer, size);
}

}  // extern "C"
