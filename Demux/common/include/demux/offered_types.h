// What a splitter's output pin offers downstream: copies of its media types
// in the order added, and the sequential allocator of its own that it hands
// the downstream pin (never the downstream pin's).
#pragma once

#include <vector>

#include "baseclasses/amfilter.h"
#include "demux/sequential_allocator.h"

namespace demux {

// Lock order: a leaf.
class COfferedTypes {
public:
    HRESULT Add(const CMediaType* pmt);
    void Clear();
    // S_OK when an offered type has the same major type, subtype and format
    // type (format blocks are not compared), else S_FALSE.
    HRESULT Check(const CMediaType* pmt);
    // A copy of the i-th type; VFW_S_NO_MORE_ITEMS past the end.
    HRESULT Get(int i, CMediaType* pmt);

private:
    CCritSec m_lock;
    std::vector<CMediaType> m_types;
};

// A new packet-mode allocator with one reference.
HRESULT CreatePinAllocator(IMemAllocator** ppAlloc);

// Sizes a new allocator of our own with want, hands it to the downstream pin
// (read-only) and, on success, keeps one reference in *ppOwn (releasing the
// one held before) and one in *ppAlloc.
HRESULT DecideOwnAllocator(IMemInputPin* pPin, const ALLOCATOR_PROPERTIES& want,
                           CSequentialAllocator** ppOwn, IMemAllocator** ppAlloc);

}  // namespace demux
