// Registry calls over the file-backed store. An opened key remembers its
// path, not its node, so a reload after another process wrote the file keeps
// every handle valid; a key deleted meanwhile answers ERROR_KEY_DELETED.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "paths.h"
#include "registry_store.h"
#include "win32/registry.h"
#include "win32/sync.h"
#include "win32/text.h"

using namespace win32::detail;

namespace {

// One is allocated for each open, so two handles to the same key are closed independently.
struct KeyHandle {
    RegPath path;
};

// Live handles (guarded by the store lock): a stale or made-up HKEY fails.
std::set<KeyHandle*>& Handles() {
    // Not destroyed at exit, so handles can still be closed from late static destructors.
    static auto* handles = new std::set<KeyHandle*>;
    return *handles;
}

// Maps the fixed root handles to paths. It looks at the handle's value alone, so it needs no lock.
// The classes root is a path inside the machine hive, so a change made through either root shows
// through both.
bool Predefined(HKEY key, RegPath& out) {
    switch (reinterpret_cast<uintptr_t>(key)) {
        case 0x80000000u:
            out = RegPath{HiveId::Machine, {"Software", "Classes"}};
            return true;
        case 0x80000001u:
            out = RegPath{HiveId::User, {}};
            return true;
        case 0x80000002u:
            out = RegPath{HiveId::Machine, {}};
            return true;
        case 0x80000003u:
            out = RegPath{HiveId::Users, {}};
            return true;
        default:
            return false;
    }
}

// The path of an open key, or an error.
LSTATUS PathOf(HKEY key, RegPath& out) {
    if (Predefined(key, out)) return ERROR_SUCCESS;
    auto* h = reinterpret_cast<KeyHandle*>(key);
    // The pointer is looked up in the set before it is followed, so an unknown value is never
    // dereferenced. The caller must hold the store lock.
    if (!Handles().count(h)) return ERROR_INVALID_HANDLE;
    out = h->path;
    return ERROR_SUCCESS;
}

// Splits at backslashes and drops empty components: "\Software\\App\" adds "Software" and "App",
// and an empty string adds nothing, leaving the key itself.
void Append(RegPath& path, const std::string& subKey) {
    size_t pos = 0;
    while (pos <= subKey.size()) {
        size_t next = subKey.find('\\', pos);
        if (next == std::string::npos) next = subKey.size();
        if (next > pos) path.parts.push_back(subKey.substr(pos, next - pos));
        pos = next + 1;
    }
}

// The key that a handle names, for calls on the key itself.
LSTATUS KeyOf(HKEY key, RegKey*& out, RegPath* pathOut = nullptr) {
    // The node returned in out belongs to the store. It is valid only while the store lock is held
    // and until the next Find or Create, which may reload the hive and free its nodes.
    RegPath path;
    LSTATUS rc = PathOf(key, path);
    if (rc != ERROR_SUCCESS) return rc;
    out = Registry().Find(path);
    if (!out) {
        bool created = false;
        // The predefined roots always exist, even before anything is written.
        RegPath probe;
        // Created in memory only; it reaches the file when a later edit saves the hive.
        if (Predefined(key, probe)) out = Registry().Create(path, &created);
    }
    if (pathOut) *pathOut = path;
    return out ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Caller holds the store lock, since this changes the handle set. RegCloseKey frees the
// allocation.
HKEY NewHandle(const RegPath& path) {
    auto* h = new KeyHandle{path};
    Handles().insert(h);
    return reinterpret_cast<HKEY>(h);
}

std::u16string Wide(const std::string& s) { return win32::Utf8ToUtf16(s); }
// Null becomes "", which names the default value of a key, or the key itself when used as a
// subkey.
std::string Narrow(LPCWSTR s) { return s ? win32::Utf16ToUtf8(s) : std::string(); }

// Copies bytes to a caller's data buffer with the Win32 size rules.
LSTATUS CopyData(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD size) {
    // With no data buffer this is a size query and succeeds. A 10-byte value into a 4-byte buffer
    // copies nothing, sets the size to 10 and returns ERROR_MORE_DATA, so the caller can allocate
    // and retry.
    DWORD need = static_cast<DWORD>(bytes.size());
    if (data) {
        if (!size) return ERROR_INVALID_PARAMETER;
        if (*size < need) {
            *size = need;
            return ERROR_MORE_DATA;
        }
        // An empty vector may have a null data pointer, which memcpy must not be given.
        if (need) std::memcpy(data, bytes.data(), need);
    }
    if (size) *size = need;
    return ERROR_SUCCESS;
}

// Copies a name to a caller's buffer: size in units with the terminator in,
// the length without it out.
LSTATUS CopyName(const std::u16string& name, LPWSTR out, LPDWORD size) {
    if (!out || !size) return ERROR_INVALID_PARAMETER;
    // "abc" needs a size of at least 4 and comes back as 3. When the buffer is too small the size
    // is left unchanged, so it does not tell the caller how much to allocate.
    if (*size <= name.size()) return ERROR_MORE_DATA;
    std::memcpy(out, name.data(), name.size() * sizeof(WCHAR));
    out[name.size()] = 0;
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A UTF-16LE text value as UTF-8 bytes (the ANSI calls); terminators kept.
std::vector<BYTE> ToAnsi(const std::vector<BYTE>& utf16) {
    std::u16string wide;
    // Joins byte pairs low byte first, so 0x41 0x00 becomes 'A'. An odd last byte is dropped.
    for (size_t i = 0; i + 1 < utf16.size(); i += 2)
        wide.push_back(static_cast<char16_t>(utf16[i] | (utf16[i + 1] << 8)));
    std::string narrow = win32::Utf16ToUtf8(wide);
    return std::vector<BYTE>(narrow.begin(), narrow.end());
}

// Opening only checks that the key exists and records its path; it creates and saves nothing.
LSTATUS Open(HKEY key, const std::string& subKey, PHKEY out) {
    if (!out) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(Registry().lock);
    RegPath path;
    LSTATUS rc = PathOf(key, path);
    if (rc != ERROR_SUCCESS) return rc;
    Append(path, subKey);
    RegPath probe;
    // A root handle opened without a subkey is accepted even if its path is not stored yet, as can
    // happen for the classes root in a new machine hive.
    if (!Registry().Find(path) &&
        !(path.parts.empty() || (Predefined(key, probe) && subKey.empty())))
        return ERROR_FILE_NOT_FOUND;
    *out = NewHandle(path);
    return ERROR_SUCCESS;
}

// Runs a read of the key a handle names under the registry's lock.
template <class Read>
LSTATUS ReadKey(HKEY key, Read read) {
    // Held until read returns, because the node it receives may be freed by a reload as soon as
    // another thread gets in.
    std::lock_guard<std::mutex> g(Registry().lock);
    RegKey* k = nullptr;
    LSTATUS rc = KeyOf(key, k);
    if (rc != ERROR_SUCCESS) return rc;
    return read(k);
}

LSTATUS QueryValue(HKEY key, const std::string& name, LPDWORD type, LPBYTE data, LPDWORD size,
                   bool ansi) {
    return ReadKey(key, [&](RegKey* k) -> LSTATUS {
        RegValue* v = k->Value(name);
        if (!v) return ERROR_FILE_NOT_FOUND;
        // Set before the copy, so a caller whose buffer is too small still learns the type.
        if (type) *type = v->type;
        // The ANSI form is converted first, so the sizes are those of the UTF-8 bytes: "A" with
        // its terminator is 4 bytes stored but 2 reported.
        return CopyData(ansi && IsText(v->type) ? ToAnsi(v->data) : v->data, data, size);
    });
}

// Runs an edit of the key a handle names, under the registry's
// locks, and saves the hive when the edit succeeds.
template <class Edit>
LSTATUS EditKey(HKEY key, Edit edit) {
    RegistryStore& store = Registry();
    // Taken before the node is looked up, so the lookup loads what other processes last wrote and
    // none that takes this lock can write before the save. All writers here take the file lock
    // first and the store lock second; the reverse order somewhere could deadlock.
    RegistryFileLock fileLock;
    std::lock_guard<std::mutex> g(store.lock);
    RegKey* k = nullptr;
    RegPath path;
    LSTATUS rc = KeyOf(key, k, &path);
    if (rc != ERROR_SUCCESS) return rc;
    // A failing edit returns without a save, so an edit must report its error before it changes
    // anything.
    rc = edit(k);
    if (rc != ERROR_SUCCESS) return rc;
    return store.Save(path.hive) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

}  // namespace

extern "C" {

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY out) {
    return Open(key, Narrow(subKey), out);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY out) {
    return Open(key, subKey ? subKey : "", out);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM,
                        LPSECURITY_ATTRIBUTES, PHKEY out, LPDWORD disposition) {
    if (!out || !subKey) return ERROR_INVALID_PARAMETER;
    RegistryStore& store = Registry();
    RegistryFileLock fileLock;
    std::lock_guard<std::mutex> g(store.lock);
    RegPath path;
    LSTATUS rc = PathOf(key, path);
    if (rc != ERROR_SUCCESS) return rc;
    Append(path, Narrow(subKey));
    bool created = false;
    // Creates missing parents as well. An existing key needs no save, so opening one this way does
    // not touch the file.
    store.Create(path, &created);
    if (created && !store.Save(path.hive)) return ERROR_CANTWRITE;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *out = NewHandle(path);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    RegPath probe;
    if (Predefined(key, probe)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> g(Registry().lock);
    auto* h = reinterpret_cast<KeyHandle*>(key);
    // Removed from the set before it is freed, so closing the same handle twice fails the second
    // time instead of freeing twice.
    if (!Handles().erase(h)) return ERROR_INVALID_HANDLE;
    delete h;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    return QueryValue(key, Narrow(name), type, data, size, false);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    return QueryValue(key, name ? name : "", type, data, size, true);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    // A null pointer is accepted with size 0 and stores an empty value.
    if (!data && size) return ERROR_INVALID_PARAMETER;
    std::string n = Narrow(name);
    return EditKey(key, [&](RegKey* k) -> LSTATUS {
        RegValue* v = k->Value(n);
        if (!v) {
            k->values.push_back(RegValue{n, 0, {}});
            // Taken after push_back, which may move the vector's elements. An existing value keeps
            // its place and the spelling of its name.
            v = &k->values.back();
        }
        v->type = type;
        // Bytes are stored exactly as passed; no terminator is added to text.
        v->data.assign(data, data + size);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
    std::string n = Narrow(name);
    // Names compare without case. A missing value returns before the save.
    return EditKey(key, [&](RegKey* k) -> LSTATUS {
        auto it = std::find_if(k->values.begin(), k->values.end(),
                               [&](const RegValue& v) { return EqualNoCase(v.name, n); });
        if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
        k->values.erase(it);
        return ERROR_SUCCESS;
    });
}

// Deletes the subkey (needs to have no subkeys unless 'tree').
static LSTATUS DeleteKey(HKEY key, LPCWSTR subKey, bool tree) {
    RegistryStore& store = Registry();
    RegistryFileLock fileLock;
    std::lock_guard<std::mutex> g(store.lock);
    RegPath path;
    LSTATUS rc = PathOf(key, path);
    if (rc != ERROR_SUCCESS) return rc;
    // Only contents go, so the key and the handles to it stay valid.
    if (tree && !subKey) {  // empties the key itself
        RegKey* k = store.Find(path);
        if (!k) return ERROR_KEY_DELETED;
        k->children.clear();
        k->values.clear();
        return store.Save(path.hive) ? ERROR_SUCCESS : ERROR_CANTWRITE;
    }
    Append(path, Narrow(subKey));
    if (path.parts.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
    // Copied before pop_back, which destroys the component; the shortened path then names the
    // parent.
    std::string last = path.parts.back();
    path.parts.pop_back();
    RegKey* parent = store.Find(path);
    RegKey* k = parent ? parent->Child(last) : nullptr;
    if (!k) return ERROR_FILE_NOT_FOUND;
    if (!tree && !k->children.empty()) return ERROR_ACCESS_DENIED;
    // Frees the key with all its descendants. Handles to them stay in the set and answer
    // ERROR_KEY_DELETED on later reads and edits until closed.
    parent->children.erase(Lower(last));
    return store.Save(path.hive) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return DeleteKey(key, subKey, false);
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey, true); }

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR cls,
                      LPDWORD clsSize, LPFILETIME time) {
    return ReadKey(key, [&](RegKey* k) -> LSTATUS {
        if (index >= k->children.size()) return ERROR_NO_MORE_ITEMS;
        // The order is that of the lower-case names, not of creation. Adding or deleting a subkey
        // between calls shifts the indexes.
        auto it = std::next(k->children.begin(), index);
        LSTATUS rc = CopyName(Wide(it->second->name), name, nameSize);
        if (rc != ERROR_SUCCESS) return rc;
        if (cls && clsSize && *clsSize > 0) cls[0] = 0;
        if (clsSize) *clsSize = 0;
        if (time) *time = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD size) {
    return ReadKey(key, [&](RegKey* k) -> LSTATUS {
        if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
        const RegValue& v = k->values[index];
        // On success the name size becomes the length without terminator, so a loop must reset it
        // before each call. A name that does not fit returns before type and data are written.
        LSTATUS rc = CopyName(Wide(v.name), name, nameSize);
        if (rc != ERROR_SUCCESS) return rc;
        if (type) *type = v.type;
        return CopyData(v.data, data, size);
    });
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR cls, LPDWORD clsSize, LPDWORD, LPDWORD subKeys,
                         LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                         LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptor,
                         LPFILETIME lastWrite) {
    return ReadKey(key, [&](RegKey* k) -> LSTATUS {
        // Name lengths are in UTF-16 units without the terminator, so callers add one for a
        // buffer; the data maximum is in bytes. Class, security and time answer zero because the
        // store keeps none of them.
        DWORD maxKey = 0, maxName = 0, maxData = 0;
        for (const auto& [lower, child] : k->children)
            maxKey = std::max(maxKey, static_cast<DWORD>(Wide(child->name).size()));
        for (const RegValue& v : k->values) {
            maxName = std::max(maxName, static_cast<DWORD>(Wide(v.name).size()));
            maxData = std::max(maxData, static_cast<DWORD>(v.data.size()));
        }
        if (cls && clsSize && *clsSize > 0) cls[0] = 0;
        if (clsSize) *clsSize = 0;
        if (subKeys) *subKeys = static_cast<DWORD>(k->children.size());
        if (maxSubKeyLen) *maxSubKeyLen = maxKey;
        if (maxClassLen) *maxClassLen = 0;
        if (values) *values = static_cast<DWORD>(k->values.size());
        if (maxValueNameLen) *maxValueNameLen = maxName;
        if (maxValueLen) *maxValueLen = maxData;
        if (securityDescriptor) *securityDescriptor = 0;
        if (lastWrite) *lastWrite = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

}  // extern "C"
