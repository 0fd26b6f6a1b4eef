/*
 * Decides whether a file may be opened, deleted or renamed alongside the handles already open on
 * it. A process-wide table lists the open FileObjects by device and inode, so different paths to
 * one file meet in one entry. RegisterOpen checks and adds, the destructor removes, and the other
 * checks only look. One mutex guards the table.
 */
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "file_object.h"
#include "win32/file.h"

namespace win32::detail {

namespace {

struct ShareTable {
    std::mutex lock;
    // The pointers hold no references; each object takes itself out in its destructor.
    std::map<std::pair<dev_t, ino_t>, std::vector<FileObject*>> opens;
};

ShareTable& Table() {
    // Never freed, so files closed late in process exit still find the table.
    static ShareTable* t = new ShareTable;
    return *t;
}

// Handles without read, write or delete access (attribute queries) take no
// part in sharing.
bool Conflicts(const FileObject& open, DWORD access, DWORD share) {
    if (open.access == 0 || access == 0) return false;
    auto denies = [](DWORD bits, DWORD shareMode) {
        return ((bits & kRead) && !(shareMode & FILE_SHARE_READ)) ||
               ((bits & kWrite) && !(shareMode & FILE_SHARE_WRITE)) ||
               ((bits & kDelete) && !(shareMode & FILE_SHARE_DELETE));
    };
    // Both sides must agree. If a reader shares only reading, a new writer conflicts even when it
    // shares everything, because its kWrite is not in the reader's share mode.
    return denies(access, open.share) || denies(open.access, share);
}

// The caller holds t.lock. RegisterOpen needs the check and the insertion under one lock, and
// std::mutex cannot be locked twice.
bool ConflictsLocked(ShareTable& t, dev_t dev, ino_t ino, DWORD access, DWORD share) {
    auto it = t.opens.find({dev, ino});
    if (it == t.opens.end()) return false;
    for (const FileObject* o : it->second)
        if (Conflicts(*o, access, share)) return true;
    return false;
}

}  // namespace

// GENERIC_ALL gives all three bits, 7. A request with none of these rights gives 0.
DWORD AccessBitsOf(DWORD a) {
    DWORD bits = 0;
    if (a & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) bits |= kRead;
    if (a & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) bits |= kWrite;
    if (a & (DELETE | GENERIC_ALL)) bits |= kDelete;
    return bits;
}

// The file's dev, ino, access and share must be set before this call and stay unchanged, as the
// destructor searches by the same key.
bool RegisterOpen(FileObject& f) {
    ShareTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    if (ConflictsLocked(t, f.dev, f.ino, f.access, f.share)) {
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    t.opens[{f.dev, f.ino}].push_back(&f);
    f.registered = true;
    return true;
}

bool ConflictsWithOpen(dev_t dev, ino_t ino, DWORD access, DWORD share) {
    ShareTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    return ConflictsLocked(t, dev, ino, access, share);
}

bool PathConflictsWithOpen(const std::string& native, DWORD access, DWORD share) {
    struct stat st;
    if (stat(native.c_str(), &st) != 0) return false;
    return ConflictsWithOpen(st.st_dev, st.st_ino, access, share);
}

FileObject::~FileObject() {
    if (registered) {
        ShareTable& t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.opens.find({dev, ino});
        if (it != t.opens.end()) {
            // Dropping empty lists keeps the map from growing with every file ever opened.
            std::erase(it->second, this);
            if (it->second.empty()) t.opens.erase(it);
        }
    }
    // POSIX allows removing the name while fd is open; the data goes once the last descriptor and
    // link are gone.
    if (deleteOnClose) unlink(path.c_str());
    if (fd >= 0) close(fd);
}

}  // namespace win32::detail
