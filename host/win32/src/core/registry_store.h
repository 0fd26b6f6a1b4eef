// The registry's keys and values in memory, one hive per file under
// $RAVO_HOST_ROOT/registry/ (machine.reg, user.reg, users.reg). The classes
// root is the machine hive's Software\Classes.
//
// File format, UTF-8 text, one record per line:
//   RAVO-REGISTRY 1
//   K <path>                       a key (components joined by '\', "" = root)
//   V <name> <type> <hex bytes>    a value of the key above ("" = default)
// Paths and names are %XX-escaped for bytes <= 0x20, '%' and 0x7F.
// Files are replaced through a rename, so a reader sees a whole file. A file
// that does not parse reads as empty; the first write then keeps it aside as
// <file>.corrupt-<seconds> instead of overwriting it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/types.h"

namespace win32::detail {

struct RegValue {
    std::string name;  // UTF-8, as set
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct RegKey {
    std::string name;                                         // UTF-8, as created
    std::map<std::string, std::unique_ptr<RegKey>> children;  // by lower-case name
    std::vector<RegValue> values;                             // in the order they were first set

    RegKey* Child(const std::string& name) const;
    RegValue* Value(const std::string& name);
};

enum class HiveId : int { Machine = 0, User = 1, Users = 2 };

// A key's place: its hive and its path components (as given, any case).
struct RegPath {
    HiveId hive = HiveId::Machine;
    std::vector<std::string> parts;
};

// All access goes through Use() with the store lock held.
class RegistryStore {
public:
    // Brings the hive up to date with its file (reloading when another
    // process changed it) and answers its root.
    RegKey& Root(HiveId hive);
    // Writes the hive back; false when the file cannot be written.
    bool Save(HiveId hive);

    RegKey* Find(const RegPath& path);
    RegKey* Create(const RegPath& path, bool* created);

    std::mutex lock;

private:
    struct Hive {
        RegKey root;
        bool loaded = false;
        bool corrupt = false;
        std::string root_folder;  // the host root the hive was read from
        // The file as last seen: identity, size and time.
        bool present = false;
        ULONGLONG ino = 0, size = 0, mtimeNs = 0;
    };
    void Refresh(Hive& h, HiveId id);
    Hive hives_[3];
};

RegistryStore& Registry();
// Holds the cross-process write lock of the registry folder.
class RegistryFileLock {
public:
    RegistryFileLock();
    ~RegistryFileLock();
    RegistryFileLock(const RegistryFileLock&) = delete;
    RegistryFileLock& operator=(const RegistryFileLock&) = delete;

private:
    int fd_ = -1;
};

std::string RegistryFolder();

}  // namespace win32::detail
