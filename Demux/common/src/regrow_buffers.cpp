/*
 * Enlarges an allocator's buffers to one and a half times a needed length, and lowers their number
 * when the total would exceed the budget.
 */
#include "demux/regrow_buffers.h"

#include <algorithm>

namespace demux {

HRESULT RegrowBuffers(IMemAllocator* allocator, LONG length, const RegrowLimits& limits,
                      const std::function<void()>& flush, LONG* newSize) {
    ALLOCATOR_PROPERTIES props{};
    HRESULT hr = allocator->GetProperties(&props);
    if (FAILED(hr)) return hr;
    // For a length of 100000 the buffers become 150000 bytes. With 8 buffers and a budget of
    // 1000000 the total of 1200000 is too much, so the count drops to 6, or to minBuffers if that
    // is higher.
    const LONGLONG size = static_cast<LONGLONG>(length) * 3 / 2;
    if (size > limits.largestBuffer) return E_OUTOFMEMORY;
    props.cbBuffer = static_cast<LONG>(size);
    // A damaged input may announce huge packets: the pin stays in its budget.
    if (static_cast<LONGLONG>(props.cBuffers) * size > limits.budget)
        props.cBuffers =
            static_cast<LONG>(std::max<LONGLONG>(limits.minBuffers, limits.budget / size));
    if (props.cBuffers > 1) flush();
    // An allocator refuses new properties while it is committed or has buffers outstanding, so the
    // flush and Decommit come first.
    hr = allocator->Decommit();
    if (SUCCEEDED(hr)) {
        ALLOCATOR_PROPERTIES actual{};
        hr = allocator->SetProperties(&props, &actual);
    }
    if (SUCCEEDED(hr)) hr = allocator->Commit();
    if (SUCCEEDED(hr) && newSize) *newSize = props.cbBuffer;
    return hr;
}

}  // namespace demux
