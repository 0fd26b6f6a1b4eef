/*
 * Implements Win32 file handles on POSIX descriptors. Both CreateFile forms convert the path and
 * meet in OpenFile, which opens the descriptor, registers a FileObject and returns a handle to it.
 * The other calls turn that handle back into the FileObject and work on its descriptor, with
 * ReadFile, WriteFile and SetEndOfFile checking the access bits stored at opening. The file
 * position lives in the descriptor, so reads, writes and seeks through one handle all move it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_object.h"
#include "paths.h"
#include "win32/file.h"
#include "win32/text.h"

using namespace win32::detail;

namespace win32::detail {

namespace {

// With neither read nor write requested the descriptor is still opened read-only, since POSIX
// needs some mode; ReadFile refuses such a handle by its access bits. O_CLOEXEC keeps the
// descriptor from programs started with exec.
int OpenFlags(DWORD bits) {
    int f = O_CLOEXEC;
    if ((bits & kRead) && (bits & kWrite))
        f |= O_RDWR;
    else if (bits & kWrite)
        f |= O_WRONLY;
    else
        f |= O_RDONLY;
    return f;
}

}  // namespace

HANDLE OpenFile(const std::string& requested, DWORD access, DWORD share, DWORD creation,
                DWORD flags) {
    std::string native = MatchCase(requested);
    DWORD bits = AccessBitsOf(access);
    // Truncating demands write access up front. An empty native path takes precedence in the error
    // choice and reports ERROR_PATH_NOT_FOUND.
    if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING ||
        (creation == TRUNCATE_EXISTING && !(bits & kWrite)) || native.empty()) {
        ::SetLastError(native.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Added before the bits are stored in f->access, so RegisterOpen gets the delete intent along
    // with the read and write bits.
    if (flags & FILE_FLAG_DELETE_ON_CLOSE) bits |= kDelete;

    struct stat st;
    bool existed = stat(native.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS and a mode that neither insists
        // on a new file nor empties an old one, which leaves OPEN_EXISTING and OPEN_ALWAYS.
        bool asFolder = (flags & FILE_FLAG_BACKUP_SEMANTICS) && creation != CREATE_NEW &&
                        creation != CREATE_ALWAYS && creation != TRUNCATE_EXISTING;
        if (!asFolder) {
            ::SetLastError(creation == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // open() rejects a directory for writing, so the bit is dropped; a later WriteFile on the
        // handle then reports access denied.
        bits &= ~static_cast<DWORD>(kWrite);
    }

    int fd = -1;
    bool created = false;
    // Opening and creating are separate steps, because O_CREAT alone would not tell whether the
    // file was new. If another process creates the file in between, the exclusive create fails
    // with EEXIST and the next round opens it; eight rounds bound the retries when the file keeps
    // appearing and vanishing.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        int base = OpenFlags(bits);
        if (creation == CREATE_NEW) {
            fd = open(native.c_str(), base | O_CREAT | O_EXCL, 0666);
            created = fd >= 0;
            break;
        }
        fd = open(native.c_str(), base);
        if (fd >= 0 || errno != ENOENT) break;
        if (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING) break;
        fd = open(native.c_str(), base | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) created = true;
        if (fd >= 0 || errno != EEXIST) break;  // lost a race: open the new file
    }
    if (fd < 0) {
        ::SetLastError(ErrorFromErrno(errno, native));
        return INVALID_HANDLE_VALUE;
    }

    auto* f = new FileObject;
    f->fd = fd;
    f->access = bits;
    f->share = share & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    f->path = native;
    // Identity comes from the open descriptor, not the earlier stat, since the path may have been
    // missing or replaced in the meantime.
    fstat(fd, &st);
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    // Must come before the truncation below: a refused open has to leave the existing content
    // intact, which is also why O_TRUNC is not used.
    if (!RegisterOpen(*f)) {
        f->Release();
        return INVALID_HANDLE_VALUE;
    }
    // A file just created is already empty. ftruncate needs a writable descriptor, so
    // CREATE_ALWAYS with read access alone falls back to truncating by path.
    if (!created && (creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING) &&
        ftruncate(fd, 0) != 0 && truncate(native.c_str(), 0) != 0) {
        ::SetLastError(ErrorFromErrno(errno, native));
        f->Release();
        return INVALID_HANDLE_VALUE;
    }
    // Recorded after the last failure exit, so neither Release above acts on this request. A
    // successful open also sets the last error: ERROR_ALREADY_EXISTS with a valid handle means
    // CREATE_ALWAYS or OPEN_ALWAYS met an existing file.
    f->deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    ::SetLastError(!created && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)
                       ? ERROR_ALREADY_EXISTS
                       : ERROR_SUCCESS);
    return InsertHandle(f);
}

}  // namespace win32::detail

namespace {

Ref<FileObject> FileOf(HANDLE h) { return LookupAs<FileObject>(h, ObjectKind::File); }

bool Seek(FileObject& f, LONGLONG distance, DWORD method, LONGLONG* result) {
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The target is computed as an absolute offset so that a negative one gets its own error. From
    // position 100, FILE_CURRENT with -30 seeks to 70, while -130 gives ERROR_NEGATIVE_SEEK.
    // Offsets beyond the end are allowed and do not grow the file by themselves.
    off_t base = whence == SEEK_SET ? 0 : lseek(f.fd, 0, whence);
    if (base < 0 || (distance < 0 && base + distance < 0)) {
        SetLastError(base < 0 ? ERROR_INVALID_HANDLE : ERROR_NEGATIVE_SEEK);
        return false;
    }
    off_t pos = lseek(f.fd, static_cast<off_t>(base + distance), SEEK_SET);
    if (pos < 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    if (result) *result = pos;
    return true;
}

}  // namespace

extern "C" {

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD creation,
                   DWORD flags, HANDLE) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return OpenFile(ToNativeW(path), access, share, creation, flags);
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD creation,
                   DWORD flags, HANDLE) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return OpenFile(ToNative(path), access, share, creation, flags);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
    if (read) *read = 0;
    Ref<FileObject> f = FileOf(file);
    if (!f) return FALSE;
    if (!(f->access & kRead) || (!buffer && toRead)) {
        // A null buffer with a nonzero count is reported as a bad parameter even when read access
        // is missing too; a null buffer with a zero count is accepted.
        SetLastError(buffer || !toRead ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    // read() may return fewer bytes than asked, so the loop continues until the request is filled,
    // the file ends or an error occurs. On an error the bytes already read are still reported.
    while (done < toRead) {
        ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + done, toRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(ErrorFromErrno(errno));
            if (read) *read = done;
            return FALSE;
        }
        if (n == 0) break;  // end of file: success with fewer bytes
        done += static_cast<DWORD>(n);
    }
    if (read) *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
    if (written) *written = 0;
    Ref<FileObject> f = FileOf(file);
    if (!f) return FALSE;
    if (!(f->access & kWrite) || (!buffer && toWrite)) {
        SetLastError(buffer || !toWrite ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(f->fd, static_cast<const char*>(buffer) + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero result counts as a failure, as retrying it could loop forever; it sets no errno,
        // hence the fixed ERROR_WRITE_FAULT.
        if (n <= 0) {
            SetLastError(n < 0 ? ErrorFromErrno(errno) : ERROR_WRITE_FAULT);
            if (written) *written = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    Ref<FileObject> f = FileOf(file);
    if (!f) return FALSE;
    // fsync gives EINVAL for descriptors that do not support syncing, such as pipes; that counts
    // as success.
    if (fsync(f->fd) != 0 && errno != EINVAL) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPos, DWORD method) {
    Ref<FileObject> f = FileOf(file);
    if (!f) return FALSE;
    LONGLONG pos = 0;
    if (!Seek(*f, distance.QuadPart, method, &pos)) return FALSE;
    if (newPos) newPos->QuadPart = pos;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    Ref<FileObject> f = FileOf(file);
    if (!f) return INVALID_SET_FILE_POINTER;
    // The DWORD casts keep a negative low half from spreading into the high half: high 0 with low
    // -1 means 4294967295, and high -1 with low -10 means -10. Without distanceHigh the distance
    // is a signed 32-bit value.
    LONGLONG d = distanceHigh
                     ? static_cast<LONGLONG>(
                           (static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                           static_cast<DWORD>(distance))
                     : distance;
    LONGLONG pos = 0;
    if (!Seek(*f, d, method, &pos)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) {
        *distanceHigh = static_cast<LONG>(pos >> 32);
    } else if (pos > 0xFFFFFFFFLL) {  // the position does not fit the answer
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    SetLastError(ERROR_SUCCESS);  // INVALID_SET_FILE_POINTER may be a valid low part
    return static_cast<DWORD>(pos);
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    Ref<FileObject> f = FileOf(file);
    if (!f) return FALSE;
    struct stat st;
    if (!size || fstat(f->fd, &st) != 0) {
        SetLastError(size ? ErrorFromErrno(errno) : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (high) *high = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    // A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE; the cleared error lets
    // callers tell it from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart);
}

BOOL SetEndOfFile(HANDLE file) {
    Ref<FileObject> f = FileOf(file);
    if (!f) return FALSE;
    // The current position becomes the new length: a smaller one cuts the file, a larger one
    // extends it with zero bytes.
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (!(f->access & kWrite) || pos < 0 || ftruncate(f->fd, pos) != 0) {
        SetLastError(f->access & kWrite ? ErrorFromErrno(errno) : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
