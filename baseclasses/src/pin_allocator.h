// What both pin sides do with the allocator they hold.
#pragma once

#include "baseclasses/amfilter.h"

// Decommits the allocator and drops the pin's reference; on a failed
// decommit the pin keeps it and the failure is returned.
inline HRESULT DecommitAndRelease(IMemAllocator*& allocator) {
    if (!allocator) return S_OK;
    HRESULT hr = allocator->Decommit();
    if (FAILED(hr)) return hr;
    allocator->Release();
    allocator = nullptr;
    return S_OK;
}
