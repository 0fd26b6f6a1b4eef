// Page-aligned, zero-filled blocks for the callers of VirtualAlloc, on the
// host's anonymous mappings: pages are zeroed by the system when first
// touched, so a large allocator pool costs nothing until it is used. A
// reserved range is committed at once and released as a whole.
#include "ravobase/runtime.h"
#include "win32/memory.h"

RAVO_EXPORT LPVOID Ravo_VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType,
                                     DWORD /*protect*/) {
    if (address) return (allocationType & MEM_COMMIT) ? address : nullptr;  // already committed
    if (size == 0 || !(allocationType & (MEM_COMMIT | MEM_RESERVE))) return nullptr;
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

RAVO_EXPORT BOOL Ravo_VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    if (!address) return 0;
    if (freeType & MEM_RELEASE) {
        if (size != 0) return 0;  // a release always covers the whole range
        return VirtualFree(address, 0, MEM_RELEASE) ? 1 : 0;
    }
    return (freeType & MEM_DECOMMIT) ? 1 : 0;
}
