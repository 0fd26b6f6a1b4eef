/*
 * Builds and frees linked folder listings, and picks the remote or local lister by the path's
 * prefix. A lister fills an ItemList, which owns the items until Release passes the chain on
 * through GetFolderSubitem. The caller gives it back to ReleaseFolderSubitem, and FreeItems does
 * the freeing in every case.
 */
#include "folder_items.h"

#include <new>

#include "win32/text.h"

namespace shelfbrowse {
namespace {

WCHAR* HeapCopy(const std::u16string& s) {
    auto* p = new (std::nothrow) WCHAR[s.size() + 1];
    if (!p) return nullptr;
    std::char_traits<char16_t>::copy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

}  // namespace

ItemList::~ItemList() { FreeItems(head_); }

bool ItemList::Append(INT32 type, const std::u16string* name, const std::u16string* uri) {
    auto* item = new (std::nothrow) FolderSubitem{type, nullptr, nullptr, nullptr};
    if (!item) return false;
    // The item is linked only once its texts are copied, so a failure frees this item alone and
    // leaves the list intact.
    if ((name && !(item->name = HeapCopy(*name))) || (uri && !(item->uri = HeapCopy(*uri)))) {
        FreeItems(item);
        return false;
    }
    *tail_ = item;
    tail_ = &item->next;
    return true;
}

FolderSubitem* ItemList::Release() {
    FolderSubitem* list = head_;
    // Forgetting the head keeps the destructor from freeing the list just handed out.
    head_ = nullptr;
    tail_ = &head_;
    return list;
}

void FreeItems(FolderSubitem* list) {
    while (list) {
        FolderSubitem* next = list->next;
        delete[] list->name;
        delete[] list->uri;
        delete list;
        list = next;
    }
}

}  // namespace shelfbrowse

namespace {

bool IsRemote(LPCWSTR path) {
    return win32::WCmpNI(path, u"http:", 5) == 0 || win32::WCmpNI(path, u"https:", 6) == 0;
}

}  // namespace

RAVO_EXPORT HRESULT GetFolderSubitem(LPCWSTR path, FolderSubitem** list) {
    if (!path || !list) return E_POINTER;
    *list = nullptr;
    return IsRemote(path) ? shelfbrowse::ListRemote(path, list)
                          : shelfbrowse::ListLocal(path, list);
}

RAVO_EXPORT HRESULT ReleaseFolderSubitem(FolderSubitem* list) {
    shelfbrowse::FreeItems(list);
    return S_OK;
}
