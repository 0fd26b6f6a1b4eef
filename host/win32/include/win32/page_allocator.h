#pragma once

#include <cstddef>
#include <new>

#include "win32/memory.h"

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
