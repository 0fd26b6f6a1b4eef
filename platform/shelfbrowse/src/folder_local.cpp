// Local listings through the file system's directory search.
#include "folder_items.h"
#include "win32/file.h"
#include "win32/text.h"

namespace shelfbrowse {

HRESULT ListLocal(LPCWSTR path, FolderSubitem** list) {
    std::u16string folder(path);
    if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    // An empty path would search the root of the file system.
    if (folder.empty()) return -1;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + u"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return -1;
    ItemList items;
    bool ok = true;
    do {
        std::u16string name(data.cFileName, win32::WLenN(data.cFileName, MAX_PATH));
        if (name == u"." || name == u"..") continue;
        std::u16string uri = folder + u"\\" + name;
        INT32 type = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
        ok = items.Append(type, &name, &uri);
    } while (ok && FindNextFileW(find, &data));
    FindClose(find);
    if (!ok) return E_OUTOFMEMORY;
    *list = items.Release();
    return S_OK;
}

}  // namespace shelfbrowse
