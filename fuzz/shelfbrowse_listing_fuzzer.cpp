// Shelfbrowse's XML folder listings, fetched from a file through the same
// path a server's answer takes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "folder_items.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = ravofuzz::WriteScratch("listing.xml", data, size);
    const std::u16string wide(path.begin(), path.end());
    FolderSubitem* list = nullptr;
    if (shelfbrowse::ListRemote(wide.c_str(), &list) == S_OK) shelfbrowse::FreeItems(list);
    return 0;
}
