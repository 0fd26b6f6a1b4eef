// Creation and destruction of the file objects.
#include <new>

#include "file_impl.h"

using ravobase::BufferedFile;
using ravobase::PlainFile;

RAVO_EXPORT CRavoFile* Ravo_CreateFile(void) { return new (std::nothrow) PlainFile(); }

RAVO_EXPORT CRavoFileEx* Ravo_CreateFileEx(void) { return new (std::nothrow) BufferedFile(); }

// Either object may come here; each is destroyed as what it is.
RAVO_EXPORT void Ravo_FreeFile(CRavoFile* file) {
    if (!file) return;
    file->Close();
    if (auto* buffered = dynamic_cast<BufferedFile*>(file))
        delete buffered;
    else
        delete static_cast<PlainFile*>(file);
}

RAVO_EXPORT void Ravo_FreeFileEx(CRavoFileEx* file) { Ravo_FreeFile(file); }
