/*
 * Keeps registry hives as trees in memory and as text files on disk. Each Find or Create goes
 * through Root and Refresh, which compares the file's identity with the one last seen and parses
 * it again if it differs. Changes stay in memory until Save writes the whole hive to a temporary
 * file and renames it into place. A writer therefore takes the RegistryFileLock, then the store
 * mutex, looks up the node, edits and saves without letting go. Any node pointer can be
 * invalidated by the next lookup.
 */
#include "registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "paths.h"
#include "win32/file.h"
#include "win32/folders.h"

namespace win32::detail {

namespace {

// Indexed by the HiveId value, so the order must match the enum.
const char* const kHiveFiles[] = {"machine.reg", "user.reg", "users.reg"};
const char kHeader[] = "RAVO-REGISTRY 1";

// Blanks and line ends separate fields and records, so they must not occur in a name: "My Key"
// becomes "My%20Key". Bytes from 0x80 up pass through, which leaves UTF-8 text readable.
std::string Escape(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c <= 0x20 || c == '%' || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Unescape(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must be there: "%41" gives "A", while "%4" at the end fails.
        if (i + 2 >= s.size()) return false;
        int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Keeps empty fields and returns at least one. Parse depends on this: " 1 00" gives "", "1" and
// "00", which is the default value with type 1.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        size_t next = s.find(sep, pos);
        parts.push_back(s.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        if (next == std::string::npos) return parts;
        pos = next + 1;
    }
}

// Writes a key and its values before its children, each child with its full path. Backslashes need
// no escape because Append splits names at them.
void Write(const RegKey& key, const std::string& path, std::string& out) {
    out += "K " + Escape(path) + "\n";
    static const char hex[] = "0123456789abcdef";
    for (const RegValue& v : key.values) {
        out += "V " + Escape(v.name) + " " + std::to_string(v.type) + " ";
        for (BYTE b : v.data) {
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        out += "\n";
    }
    for (const auto& [lower, child] : key.children)
        Write(*child, path.empty() ? child->name : path + "\\" + child->name, out);
}

// Parses a whole hive file; false (and root left empty) when it is malformed.
bool Parse(const std::string& text, RegKey& root) {
    root = RegKey();
    if (text.empty()) return true;
    std::vector<std::string> lines = Split(text, '\n');
    // The first line must match exactly. An empty file was accepted above as an empty hive.
    if (lines.empty() || lines[0] != kHeader) return false;
    RegKey* current = nullptr;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) continue;
        if (line.size() < 2 || line[1] != ' ') return false;
        if (line[0] == 'K') {
            std::string path;
            if (!Unescape(line.substr(2), path)) return false;
            current = &root;
            if (!path.empty()) {
                for (const std::string& part : Split(path, '\\')) {
                    if (part.empty()) return false;
                    // Missing parents are created on the way, and a path that occurs again
                    // continues the same key. The map key is lower-case while the node keeps the
                    // spelling first seen.
                    auto& slot = current->children[Lower(part)];
                    if (!slot) {
                        slot = std::make_unique<RegKey>();
                        slot->name = part;
                    }
                    current = slot.get();
                }
            }
        } else if (line[0] == 'V') {
            std::vector<std::string> fields = Split(line.substr(2), ' ');
            // A value needs a key line before it and an even number of hex digits. The data field
            // may be empty but its separator must be there.
            if (!current || fields.size() != 3 || fields[1].empty() || fields[2].size() % 2)
                return false;
            RegValue v;
            if (!Unescape(fields[0], v.name)) return false;
            // The largest DWORD, 4294967295, has 10 digits, so this limit keeps the 64-bit sum
            // below from overflowing before its range is checked.
            if (fields[1].size() > 10) return false;
            ULONGLONG type = 0;
            for (char c : fields[1]) {
                if (c < '0' || c > '9') return false;
                type = type * 10 + static_cast<ULONGLONG>(c - '0');
            }
            if (type > 0xFFFFFFFFull) return false;
            v.type = static_cast<DWORD>(type);
            for (size_t j = 0; j < fields[2].size(); j += 2) {
                int hi = HexDigit(fields[2][j]), lo = HexDigit(fields[2][j + 1]);
                if (hi < 0 || lo < 0) return false;
                v.data.push_back(static_cast<BYTE>(hi * 16 + lo));
            }
            // Names that differ only in case count as the same value, and a repeat makes the file
            // malformed.
            if (current->Value(v.name)) return false;
            current->values.push_back(std::move(v));
        } else {
            return false;
        }
    }
    return true;
}

bool ReadFile(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart, so a partial read
    // is not taken for a whole file.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

RegKey* RegKey::Child(const std::string& n) const {
    auto it = children.find(Lower(n));
    return it == children.end() ? nullptr : it->second.get();
}

// The pointer goes into the values vector, so adding or erasing a value can invalidate it.
RegValue* RegKey::Value(const std::string& n) {
    for (RegValue& v : values)
        if (EqualNoCase(v.name, n)) return &v;
    return nullptr;
}

std::string RegistryFolder() {
    std::string folder = std::string(HostRoot()) + "/registry";
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) MakeFolders(folder.c_str());
    return folder;
}

void RegistryStore::Refresh(Hive& h, HiveId id) {
    std::string root = HostRoot();
    std::string file = RegistryFolder() + "/" + kHiveFiles[static_cast<int>(id)];
    struct stat st;
    // The identity is taken before the file is read. If the file is replaced in between, the
    // recorded identity is the old one and the next Refresh loads it again.
    bool present = stat(file.c_str(), &st) == 0;
    ULONGLONG mtime = present ? static_cast<ULONGLONG>(st.st_mtim.tv_sec) * 1000000000ULL +
                                    static_cast<ULONGLONG>(st.st_mtim.tv_nsec)
                              : 0;
    // The host root is compared too, so a changed root folder loads its own hive. A file that is
    // still absent counts as unchanged, which keeps keys created in memory but not saved.
    if (h.loaded && h.root_folder == root && h.present == present &&
        (!present || (h.ino == st.st_ino && h.size == static_cast<ULONGLONG>(st.st_size) &&
                      h.mtimeNs == mtime)))
        return;
    h.root = RegKey();
    h.corrupt = false;
    if (present) {
        std::string text;
        if (!ReadFile(file, text) || !Parse(text, h.root)) {
            // Parse may have filled part of the tree before it failed, so the hive starts again
            // from an empty root. The flag tells Save to move the bad file aside.
            h.root = RegKey();
            h.corrupt = true;
        }
    }
    h.loaded = true;
    h.root_folder = root;
    h.present = present;
    h.ino = present ? st.st_ino : 0;
    h.size = present ? static_cast<ULONGLONG>(st.st_size) : 0;
    h.mtimeNs = mtime;
}

RegKey& RegistryStore::Root(HiveId id) {
    Hive& h = hives_[static_cast<int>(id)];
    Refresh(h, id);
    return h.root;
}

// Works on the tree as it stands and does not call Refresh, which could reload the file and drop
// the edit being saved. The caller holds both locks.
bool RegistryStore::Save(HiveId id) {
    Hive& h = hives_[static_cast<int>(id)];
    std::string file = RegistryFolder() + "/" + kHiveFiles[static_cast<int>(id)];
    if (h.corrupt) {
        std::string aside =
            file + ".corrupt-" + std::to_string(static_cast<LONGLONG>(time(nullptr)));
        rename(file.c_str(), aside.c_str());
        h.corrupt = false;
    }
    std::string text = std::string(kHeader) + "\n";
    Write(h.root, std::string(), text);
    // In the same folder, so the rename stays within one file system; the process id keeps
    // processes from sharing a temporary file.
    std::string temp = file + ".tmp-" + std::to_string(getpid());
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered data may be written only at the close, so its result counts as well. fclose stands
    // first so that it runs even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // Our own write: take the file's new identity without reading it back.
    struct stat st;
    if (stat(file.c_str(), &st) == 0) {
        h.present = true;
        h.ino = st.st_ino;
        h.size = static_cast<ULONGLONG>(st.st_size);
        h.mtimeNs = static_cast<ULONGLONG>(st.st_mtim.tv_sec) * 1000000000ULL +
                    static_cast<ULONGLONG>(st.st_mtim.tv_nsec);
    } else {
        // The identity is unknown, so the next access must read the file again.
        h.loaded = false;
    }
    return true;
}

// An empty path answers the hive's root. The first missing component ends the search with null.
RegKey* RegistryStore::Find(const RegPath& path) {
    RegKey* k = &Root(path.hive);
    for (const std::string& part : path.parts)
        if (!(k = k->Child(part))) return nullptr;
    return k;
}

RegKey* RegistryStore::Create(const RegPath& path, bool* created) {
    RegKey* k = &Root(path.hive);
    *created = false;
    // created becomes true if any component was missing, not just the last. The caller has to
    // save, or a later reload loses the new keys.
    for (const std::string& part : path.parts) {
        auto& slot = k->children[Lower(part)];
        if (!slot) {
            slot = std::make_unique<RegKey>();
            slot->name = part;
            *created = true;
        }
        k = slot.get();
    }
    return k;
}

RegistryStore& Registry() {
    static RegistryStore* store = new RegistryStore;
    return *store;
}

RegistryFileLock::RegistryFileLock() {
    std::string path = RegistryFolder() + "/.lock";
    // A separate file is locked because hive files are replaced by renames, and a lock on one
    // would stay with the old file. O_CLOEXEC keeps a program started meanwhile from inheriting
    // the descriptor and holding the lock longer.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        // A signal can interrupt the wait, so it is retried. Each object opens the file anew, so
        // two threads of one process exclude each other too.
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

RegistryFileLock::~RegistryFileLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
}

}  // namespace win32::detail
