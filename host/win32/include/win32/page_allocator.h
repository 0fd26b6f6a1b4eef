#pragma once

#include <cstddef>
#include <new>

#include "win32/memory.h"

namespace win32 {

// Picture-sized blocks (from 1 MB on): whole pages from VirtualAlloc, huge
// pages where the system has them. Blocks given back are kept, a few and up
// to a bound, for the next request of about their size: the next medium's
// pictures then find their memory faulted in already, where first touch
// costs a fault per page. The contents are not cleared.
RAVO_API void* TakePageBlock(size_t size);
RAVO_API void GivePageBlock(void* block, size_t size);

// A container allocator for picture-sized buffers: blocks from 1 MB on are
// page blocks, the rest come from the heap.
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
        void* p = TakePageBlock(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        if (n * sizeof(T) < kPageBlock)
            ::operator delete(p);
        else
            GivePageBlock(p, n * sizeof(T));
    }
    template <class U>
    bool operator==(const PageAllocator<U>&) const {
        return true;
    }
};

}  // namespace win32
