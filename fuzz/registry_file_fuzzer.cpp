// The component registry file: every record read, then freed.
#include <cstddef>
#include <cstdint>

#include "fuzz_files.h"
#include "reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = ravofuzz::WriteScratch("registry.bin", data, size);
    CRavoFile* file = Ravo_CreateFile();
    if (!file) return 0;
    if (file->Open(path.c_str(), "rb") == 1) {
        // Open reports success as 1. The reader lives inside this block, so it is gone before the
        // file it reads from is freed, which happens even when opening failed.
        ledger::RegReader reader(file);
        reader.Start();
        GUID kind;
        while (ledger::RegRecord* r = reader.Next(&kind)) ledger::FreeRecord(r);
    }
    Ravo_FreeFile(file);
    return 0;
}
