// The COM task allocator: one heap for the whole process, so memory crosses
// module boundaries freely.
#include <cstdlib>

#include "com/com.h"

extern "C" {

LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

LPVOID CoTaskMemRealloc(LPVOID p, SIZE_T size) {
    if (!p) return CoTaskMemAlloc(size);
    if (size == 0) {
        std::free(p);
        return nullptr;
    }
    return std::realloc(p, size);
}

void CoTaskMemFree(LPVOID p) { std::free(p); }

}  // extern "C"
