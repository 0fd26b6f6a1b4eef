/*
 * Turns an errno value from a failed file call into the Win32 error that callers report. Most
 * codes map one to one. ENOENT needs a second look at the disk to tell a missing file from a
 * missing folder.
 */
#include <sys/stat.h>

#include <cerrno>

#include "file_object.h"
#include "paths.h"

namespace win32::detail {

DWORD ErrorFromErrno(int e, const std::string& native) {
    switch (e) {
        case ENOENT: {
            // A missing folder on the way is "path not found", as on Windows.
            struct stat st;
            // With "/a/b/c.txt", a failing stat of "/a/b" gives ERROR_PATH_NOT_FOUND. The stat may
            // overwrite errno, which does no harm since e is a copy.
            std::string folder = FolderOf(native);
            if (!native.empty() && !folder.empty() && stat(folder.c_str(), &st) != 0)
                return ERROR_PATH_NOT_FOUND;
            return ERROR_FILE_NOT_FOUND;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        default:  // EACCES, EPERM, EROFS, EISDIR, EBUSY...
            return ERROR_ACCESS_DENIED;
    }
}

}  // namespace win32::detail
