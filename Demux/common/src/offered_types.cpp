/*
 * Holds the media types a pin offers, as copies behind one lock, and builds the sequential
 * allocator a pin brings to its connection. Add fills the list, Get walks it by index and Check
 * looks for a match. DecideOwnAllocator gets its allocator from CreatePinAllocator, sizes it and
 * announces it to the input pin.
 */
#include "demux/offered_types.h"

namespace demux {

HRESULT COfferedTypes::Add(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(&m_lock);
    HRESULT hr = S_OK;
    CMediaType copy(*pmt, &hr);
    if (FAILED(hr)) return E_OUTOFMEMORY;
    m_types.push_back(copy);
    return S_OK;
}

void COfferedTypes::Clear() {
    CAutoLock lock(&m_lock);
    m_types.clear();
}

HRESULT COfferedTypes::Check(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(&m_lock);
    // Only the three GUIDs are compared, not the format block. No match gives S_FALSE, which
    // passes SUCCEEDED, so callers must compare with S_OK.
    for (const CMediaType& t : m_types)
        if (t.majortype == pmt->majortype && t.subtype == pmt->subtype &&
            t.formattype == pmt->formattype)
            return S_OK;
    return S_FALSE;
}

HRESULT COfferedTypes::Get(int i, CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(&m_lock);
    if (i < 0) return E_INVALIDARG;
    // With two types stored, i = 2 ends the walk with a success code.
    if (static_cast<size_t>(i) >= m_types.size()) return VFW_S_NO_MORE_ITEMS;
    *pmt = m_types[static_cast<size_t>(i)];
    return S_OK;
}

HRESULT CreatePinAllocator(IMemAllocator** ppAlloc) {
    CheckPointer(ppAlloc, E_POINTER);
    HRESULT hr = S_OK;
    auto* alloc = new (std::nothrow) CSequentialAllocator(kPacketMode, true, &hr);
    if (!alloc) return E_OUTOFMEMORY;
    // The reference comes before the hr test so that Release can dispose of a half-built
    // allocator.
    alloc->AddRef();
    if (FAILED(hr)) {
        alloc->Release();
        return hr;
    }
    *ppAlloc = alloc;
    return S_OK;
}

HRESULT DecideOwnAllocator(IMemInputPin* pPin, const ALLOCATOR_PROPERTIES& want,
                           CSequentialAllocator** ppOwn, IMemAllocator** ppAlloc) {
    if (!pPin || !ppOwn || !ppAlloc) return E_POINTER;
    *ppAlloc = nullptr;
    IMemAllocator* alloc = nullptr;
    HRESULT hr = CreatePinAllocator(&alloc);
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES wanted = want, actual{};
    hr = alloc->SetProperties(&wanted, &actual);
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(alloc, TRUE);
    if (FAILED(hr)) {
        alloc->Release();
        return hr;
    }
    // The old allocator goes only after every step has succeeded, so a failure leaves *ppOwn as it
    // was. The creation reference passes to *ppAlloc and the added one belongs to *ppOwn.
    if (*ppOwn) (*ppOwn)->Release();
    *ppOwn = static_cast<CSequentialAllocator*>(alloc);
    (*ppOwn)->AddRef();
    *ppAlloc = alloc;
    return S_OK;
}

}  // namespace demux
