// Open files and the process's sharing table. Sharing is checked among the
// handles of this process, the way Windows checks it among all handles.
#pragma once

#include <sys/types.h>

#include <string>

#include "kernel_object.h"

namespace win32::detail {

// What an open handle may do, in sharing terms.
enum AccessBits : DWORD { kRead = 1, kWrite = 2, kDelete = 4 };
DWORD AccessBitsOf(DWORD desiredAccess);

class FileObject final : public KernelObject {
public:
    FileObject() : KernelObject(ObjectKind::File) {}
    ~FileObject() override;

    int fd = -1;
    DWORD access = 0;  // AccessBits
    DWORD share = 0;   // FILE_SHARE_*
    dev_t dev = 0;
    ino_t ino = 0;
    bool deleteOnClose = false;
    bool registered = false;
    std::string path;
};

// Registers the open in the sharing table unless it conflicts with an open
// handle of the same file (ERROR_SHARING_VIOLATION set then).
bool RegisterOpen(FileObject& f);
// True when an access of these bits to the file conflicts with an open handle.
bool ConflictsWithOpen(dev_t dev, ino_t ino, DWORD accessBits, DWORD share);
// The same check by path (false when the file does not exist).
bool PathConflictsWithOpen(const std::string& native, DWORD accessBits, DWORD share);

// errno -> Win32 error, for file calls on the given native path.
DWORD ErrorFromErrno(int e, const std::string& native = std::string());

// Opens a file the Win32 way; answers INVALID_HANDLE_VALUE and sets the error.
HANDLE OpenFile(const std::string& native, DWORD access, DWORD share, DWORD creation, DWORD flags);

}  // namespace win32::detail
