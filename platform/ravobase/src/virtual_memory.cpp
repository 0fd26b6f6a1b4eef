// Page-aligned, zero-filled blocks for the callers of VirtualAlloc. The host
// layer offers no virtual-memory calls, so a reserved range is committed at
// once and released as a whole.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ravobase/runtime.h"

RAVO_EXPORT LPVOID Ravo_VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType,
                                     DWORD /*protect*/) {
    if (address) return (allocationType & MEM_COMMIT) ? address : nullptr;  // already committed
    if (size == 0 || !(allocationType & (MEM_COMMIT | MEM_RESERVE))) return nullptr;
    long page = sysconf(_SC_PAGESIZE);
    size_t alignment = page > 0 ? static_cast<size_t>(page) : 4096;
    if (size > SIZE_MAX - alignment) return nullptr;
    size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* block = nullptr;
    if (posix_memalign(&block, alignment, rounded) != 0) return nullptr;
    std::memset(block, 0, rounded);
    return block;
}

RAVO_EXPORT BOOL Ravo_VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    if (!address) return 0;
    if (freeType & MEM_RELEASE) {
        if (size != 0) return 0;  // a release always covers the whole range
        std::free(address);
        return 1;
    }
    return (freeType & MEM_DECOMMIT) ? 1 : 0;
}
