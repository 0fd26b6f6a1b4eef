// Building and freeing folder listings.
#pragma once

#include <string>

#include "shelfbrowse/shelfbrowse.h"

namespace shelfbrowse {

// Appends items in listing order; null texts stay null.
class ItemList {
public:
    ~ItemList();  // frees what was not handed out
    // False when memory ran out.
    bool Append(INT32 type, const std::u16string* name, const std::u16string* uri);
    FolderSubitem* Release();

private:
    FolderSubitem* head_ = nullptr;
    FolderSubitem** tail_ = &head_;
};

void FreeItems(FolderSubitem* list);

HRESULT ListLocal(LPCWSTR path, FolderSubitem** list);
HRESULT ListRemote(LPCWSTR url, FolderSubitem** list);

constexpr HRESULT kListingTooLarge = static_cast<HRESULT>(0x800700DFu);  // ERROR_FILE_TOO_LARGE
constexpr HRESULT kListingInvalid = static_cast<HRESULT>(0x8007000Du);   // ERROR_INVALID_DATA

}  // namespace shelfbrowse
