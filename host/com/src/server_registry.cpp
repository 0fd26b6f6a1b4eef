// In-process server keys of the host registry.
#include <string>

#include "com/runtime.h"
#include "win32/registry.h"

namespace com {
namespace {

// Path below HKEY_CLASSES_ROOT, with the braced upper-case form of the id. All functions here
// build it this way, so they address the same key.
std::u16string ClassKey(REFCLSID clsid) {
    WCHAR text[39];
    StringFromGUID2(clsid, text, 39);
    return std::u16string(u"CLSID\\") + text;
}

// Registry sizes are in bytes and include the terminating zero: "Both" is 5 units, 10 bytes.
DWORD ByteSize(LPCWSTR text) {
    size_t n = 0;
    while (text[n]) ++n;
    return static_cast<DWORD>((n + 1) * sizeof(WCHAR));
}

// A null name sets the key's default value.
bool SetText(HKEY key, LPCWSTR name, LPCWSTR value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          ByteSize(value)) == 0;
}

}  // namespace

HRESULT RegisterInprocServer(REFCLSID clsid, LPCWSTR name, LPCWSTR modulePath,
                             LPCWSTR threadingModel) {
    if (!modulePath) return E_POINTER;
    const std::u16string path = ClassKey(clsid);
    HKEY cls = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &cls, nullptr) != 0)
        return SELFREG_E_CLASS;
    // Without a name the class key's default value is left as it is. From here on ok stops later
    // writes after the first failure, while the open keys are still closed.
    bool ok = !name || SetText(cls, nullptr, name);
    HKEY server = nullptr;
    ok = ok && RegCreateKeyExW(cls, u"InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &server, nullptr) == 0;
    if (server) {
        ok = ok && SetText(server, nullptr, modulePath);
        // A caller that gives no threading model gets "Both".
        ok = ok && SetText(server, u"ThreadingModel", threadingModel ? threadingModel : u"Both");
        RegCloseKey(server);
    }
    RegCloseKey(cls);
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterInprocServer(REFCLSID clsid) {
    const std::u16string path = ClassKey(clsid);
    // The server key goes first, because the class key can be removed only when it has no subkeys.
    // Neither result is checked, so unregistering twice also succeeds.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (path + u"\\InprocServer32").c_str());
    // Fails while other subkeys (a category's instances) remain, on purpose.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
    return S_OK;
}

// buffer is valid text only when this returns true; capacity counts WCHARs.
bool InprocServerPath(REFCLSID clsid, WCHAR* buffer, DWORD capacity) {
    if (!buffer || capacity == 0) return false;
    const std::u16string path = ClassKey(clsid) + u"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != 0) return false;
    DWORD type = 0;
    // In bytes on the way in; after the query it holds the bytes stored.
    DWORD size = capacity * sizeof(WCHAR);
    LSTATUS st =
        RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // A value under one unit is rejected too, which keeps units - 1 below from wrapping.
    if (st != 0 || (type != REG_SZ && type != REG_EXPAND_SZ) || size < sizeof(WCHAR)) return false;
    const DWORD units = size / sizeof(WCHAR);
    // Stored text may lack its terminator. "a.dll" saved as 10 bytes is 5 units ending in 'l', so
    // a zero goes to index 5 and the capacity must be at least 6.
    if (buffer[units - 1] != 0) {
        if (units >= capacity) return false;
        buffer[units] = 0;
    }
    // An empty path counts as not registered, so CoGetClassObject goes on to its system table.
    return buffer[0] != 0;
}

}  // namespace com
