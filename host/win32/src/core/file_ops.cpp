// Whole-file operations; an open handle that does not share delete access
// blocks deleting or renaming its file, as on Windows.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "file_object.h"
#include "paths.h"
#include "win32/file.h"
#include "win32/text.h"

using namespace win32::detail;

namespace {

// Deleting or renaming asks only for delete access and lets others do anything.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Lets a caller set the error and return in one statement; the false becomes FALSE in the BOOL
// entry points.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

bool DeleteNative(const std::string& requested) {
    std::string p = MatchCase(requested);
    struct stat st;
    // lstat looks at a link itself, so a link to a folder passes the folder test below and is
    // unlinked, leaving its target alone.
    if (lstat(p.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno, p));
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // Asks for kDelete while sharing everything, so only a handle opened without FILE_SHARE_DELETE
    // can conflict. Handles with no access bits never block.
    if (ConflictsWithOpen(st.st_dev, st.st_ino, kDelete, kShareAll))
        return Fail(ERROR_SHARING_VIOLATION);
    if (unlink(p.c_str()) != 0) return Fail(ErrorFromErrno(errno, p));
    return true;
}

// Copies through OpenFile, so both ends obey the sharing rules: other readers of the source are
// accepted, while the target is held exclusively. The source is opened first, so a missing source
// never creates or empties the target.
bool CopyNative(const std::string& from, const std::string& to, bool failIfExists) {
    HANDLE src = OpenFile(from, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (src == INVALID_HANDLE_VALUE) return false;
    HANDLE dst = OpenFile(to, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0);
    if (dst == INVALID_HANDLE_VALUE) {
        // Saved before CloseHandle, which may set an error of its own.
        DWORD e = GetLastError();
        CloseHandle(src);
        return Fail(e == ERROR_FILE_EXISTS ? ERROR_FILE_EXISTS : e);
    }
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(src, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        // A successful read of zero bytes means the end of the file.
        if (got == 0) break;
        if (!WriteFile(dst, buf.data(), got, &put, nullptr)) {
            ok = false;
            break;
        }
    }
    // Read before the handles are closed, for the same reason as above; it matters only when ok is
    // false.
    DWORD e = GetLastError();
    CloseHandle(src);
    CloseHandle(dst);
    if (!ok) return Fail(e);
    struct stat st;
    // Carries over the permission bits without the file type, so 0100755 becomes 0755. A failure
    // here does not fail the copy.
    if (stat(MatchCase(from).c_str(), &st) == 0) chmod(MatchCase(to).c_str(), st.st_mode & 07777);
    return true;
}

bool MoveNative(const std::string& from, const std::string& to) {
    std::string f = MatchCase(from), t = MatchCase(to);
    struct stat st;
    if (lstat(f.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno, f));
    struct stat dst;
    // rename would silently replace an existing file, so a taken target name is refused here. A
    // target with the same device and inode is the source itself and is let through.
    if (lstat(t.c_str(), &dst) == 0 && !(dst.st_dev == st.st_dev && dst.st_ino == st.st_ino))
        return Fail(ERROR_ALREADY_EXISTS);
    if (ConflictsWithOpen(st.st_dev, st.st_ino, kDelete, kShareAll))
        return Fail(ERROR_SHARING_VIOLATION);
    if (rename(f.c_str(), t.c_str()) == 0) return true;
    // EXDEV means that source and target lie on different file systems, where rename cannot work.
    // Files go on to the copy below; a folder fails, with EXDEV mapped to ERROR_ACCESS_DENIED.
    if (errno != EXDEV || S_ISDIR(st.st_mode)) return Fail(ErrorFromErrno(errno, t));
    // The copy refuses a target that has appeared since the check, and the source is deleted only
    // after the copy succeeded.
    return CopyNative(f, t, true) && DeleteNative(f);
}

// Creates one level only; a missing parent is an error. EEXIST is handled here because
// ErrorFromErrno would answer ERROR_FILE_EXISTS, the code for files.
bool MakeFolder(const std::string& requested) {
    std::string p = MatchCase(requested);
    if (mkdir(p.c_str(), 0777) == 0) return true;
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno, p));
}

bool RemoveFolder(const std::string& requested) {
    std::string p = MatchCase(requested);
    if (rmdir(p.c_str()) == 0) return true;
    // ENOTDIR gets its own code here, as the shared mapping would report it as a missing path. A
    // folder with content fails with ERROR_DIR_NOT_EMPTY.
    return Fail(errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno, p));
}

DWORD Attributes(const std::string& requested) {
    std::string p = MatchCase(requested);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, p));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Only the owner's write bit counts: a file with mode 0444 answers ARCHIVE and READONLY
    // together.
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

}  // namespace

extern "C" {

// The A and W entry points differ only in how the path is converted; a null path is refused before
// the conversion.
BOOL DeleteFileA(LPCSTR path) {
    return path ? DeleteNative(ToNative(path)) : Fail(ERROR_INVALID_PARAMETER);
}
BOOL DeleteFileW(LPCWSTR path) {
    return path ? DeleteNative(ToNativeW(path)) : Fail(ERROR_INVALID_PARAMETER);
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
    return CopyNative(ToNativeW(from), ToNativeW(to), failIfExists != FALSE);
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
    return CopyNative(ToNative(from), ToNative(to), failIfExists != FALSE);
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
    if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
    return MoveNative(ToNativeW(from), ToNativeW(to));
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) {
    if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
    return MoveNative(ToNative(from), ToNative(to));
}

// The security attributes are ignored.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    return path ? MakeFolder(ToNative(path)) : Fail(ERROR_INVALID_PARAMETER);
}
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
    return path ? MakeFolder(ToNativeW(path)) : Fail(ERROR_INVALID_PARAMETER);
}
BOOL RemoveDirectoryW(LPCWSTR path) {
    return path ? RemoveFolder(ToNativeW(path)) : Fail(ERROR_INVALID_PARAMETER);
}
BOOL RemoveDirectoryA(LPCSTR path) {
    return path ? RemoveFolder(ToNative(path)) : Fail(ERROR_INVALID_PARAMETER);
}

DWORD GetFileAttributesA(LPCSTR path) {
    // The comma drops Fail's false, since failure is reported here as INVALID_FILE_ATTRIBUTES.
    if (!path) return Fail(ERROR_INVALID_PARAMETER), INVALID_FILE_ATTRIBUTES;
    return Attributes(ToNative(path));
}

DWORD GetFileAttributesW(LPCWSTR path) {
    if (!path) return Fail(ERROR_INVALID_PARAMETER), INVALID_FILE_ATTRIBUTES;
    return Attributes(ToNativeW(path));
}

}  // extern "C"
