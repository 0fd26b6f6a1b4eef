/*
 * Builds the registry paths for categories and filter instances and reads, writes, lists and
 * deletes what lies under them. Each operation takes a path relative to HKEY_CLASSES_ROOT and
 * opens its own key, so no handle or other state lasts between calls. Reads need an existing key,
 * while writes create it. The text functions are thin layers over ReadValue and WriteValue.
 */
#include "store.h"

#include "com/com.h"
#include "dshow/guids.h"
#include "win32/registry.h"

namespace dshow_rt {
namespace {

struct Key {
    HKEY h = nullptr;
    // Closes the handle on every return path; h stays null if opening failed.
    ~Key() {
        if (h) RegCloseKey(h);
    }
};

bool Open(const std::u16string& path, Key* key) {
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key->h) == 0;
}

bool Create(const std::u16string& path, Key* key) {
    return RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key->h, nullptr) == 0;
}

}  // namespace

std::u16string GuidText(REFGUID guid) {
    // A GUID in braces takes 38 characters, and the terminator makes 39.
    WCHAR text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

std::u16string CategoriesKey() { return InstancesKey(CLSID_ActiveMovieCategories); }

std::u16string InstancesKey(REFGUID category) {
    return u"CLSID\\" + GuidText(category) + u"\\Instance";
}

std::u16string InstanceKey(REFGUID category, const std::u16string& instance) {
    return InstancesKey(category) + u"\\" + instance;
}

std::vector<std::u16string> Subkeys(const std::u16string& path) {
    std::vector<std::u16string> names;
    Key key;
    if (!Open(path, &key)) return names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD size = 256;
        // On input size is the buffer's capacity, on output the length without the terminator, so
        // it is set anew in each round. Any error ends the list, not just the end of the keys.
        if (RegEnumKeyExW(key.h, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
        names.emplace_back(name, size);
    }
    return names;
}

bool ReadValue(const std::u16string& path, const WCHAR* name, DWORD* type,
               std::vector<BYTE>* data) {
    Key key;
    if (!Open(path, &key)) return false;
    DWORD size = 0;
    // The first query only asks for the size. If the value grows before the second one, that query
    // fails and so does the read.
    if (RegQueryValueExW(key.h, name, nullptr, type, nullptr, &size) != 0) return false;
    data->assign(size, 0);
    if (RegQueryValueExW(key.h, name, nullptr, type, data->data(), &size) != 0) return false;
    // The value may also have shrunk in between.
    data->resize(size);
    return true;
}

bool ReadText(const std::u16string& path, const WCHAR* name, std::u16string* text) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadValue(path, name, &type, &data) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    text->assign(reinterpret_cast<const WCHAR*>(data.data()), data.size() / sizeof(WCHAR));
    while (!text->empty() && text->back() == 0) text->pop_back();
    return true;
}

bool WriteValue(const std::u16string& path, const WCHAR* name, DWORD type, const void* data,
                DWORD size) {
    Key key;
    if (!Create(path, &key)) return false;
    return RegSetValueExW(key.h, name, 0, type, static_cast<const BYTE*>(data), size) == 0;
}

bool WriteText(const std::u16string& path, const WCHAR* name, const std::u16string& text) {
    // The stored size counts the terminator, which ReadText strips again.
    return WriteValue(path, name, REG_SZ, text.c_str(),
                      static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

bool DeleteTree(const std::u16string& path) {
    return RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str()) == 0;
}

bool EnsureCategory(REFGUID category, DWORD merit, const WCHAR* description) {
    const std::u16string key = CategoriesKey() + u"\\" + GuidText(category);
    std::u16string existing;
    // The CLSID value marks a category as listed; its existing name and merit are then left alone.
    if (ReadText(key, u"CLSID", &existing)) return true;
    return WriteText(key, u"CLSID", GuidText(category)) &&
           WriteText(key, u"FriendlyName", description ? description : u"") &&
           WriteValue(key, u"Merit", REG_DWORD, &merit, sizeof(merit));
}

}  // namespace dshow_rt
