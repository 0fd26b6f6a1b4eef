// Larger buffers for an output pin's committed allocator when a packet does
// not fit: the pins differ only in their limits.
#pragma once

#include <functional>

#include "dshow/interfaces.h"

namespace demux {

struct RegrowLimits {
    LONGLONG largestBuffer;  // at most 0x7FFFFFFF; a larger one fails with E_OUTOFMEMORY
    LONGLONG budget;         // the count is lowered to keep within it...
    LONG minBuffers;         // ...never below this
};

// Buffers of length x 1.5, recommitted. With several buffers, `flush` first
// brings every queued sample back. *newSize is set on success.
HRESULT RegrowBuffers(IMemAllocator* allocator, LONG length, const RegrowLimits& limits,
                      const std::function<void()>& flush, LONG* newSize = nullptr);

}  // namespace demux
