// Page allocation (VirtualAlloc / VirtualFree) on anonymous mappings.
#pragma once

#include <cstddef>
#include <new>

#include "win32/types.h"

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_EXECUTE_READ 0x20u
#define PAGE_EXECUTE_READWRITE 0x40u

extern "C" {
// Reserves and/or commits pages (zero-filled); committing inside a region
// reserved before answers that address.
RAVO_API LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
// MEM_RELEASE takes the region's base and size 0; MEM_DECOMMIT a range in it.
RAVO_API BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type);
}

namespace win32 {

// A container allocator for picture-sized buffers: blocks from 1 MB on are
// whole pages from VirtualAlloc (huge pages where the system has them), the
// rest come from the heap.
template <class T>
struct PageAllocator {
    using value_type = T;
    static constexpr size_t kPageBlock = size_t(1) << 20;

    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        if (n * sizeof(T) < kPageBlock) return static_cast<T*>(::operator new(n * sizeof(T)));
        void* p = VirtualAlloc(nullptr, n * sizeof(T), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        if (n * sizeof(T) < kPageBlock)
            ::operator delete(p);
        else
            VirtualFree(p, 0, MEM_RELEASE);
    }
    template <class U>
    bool operator==(const PageAllocator<U>&) const {
        return true;
    }
};

}  // namespace win32
