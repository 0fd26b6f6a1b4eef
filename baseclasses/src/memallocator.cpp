// CMemAllocator: every sample in one block of platform memory.
#include "baseclasses/amalloc.h"
#include "ravobase/runtime.h"

// Supplies media samples whose buffers are slices of one memory block. SetProperties only records
// the sizes; Alloc then obtains the block and puts one CMediaSample for each slice on the free
// list. Free does nothing, so block and samples can serve again if the sizes have not changed.
// ReallyFree gives them up, either before a new layout is built or at destruction.
CMemAllocator::CMemAllocator(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(name, pUnk, phr, TRUE, TRUE), m_pBuffer(nullptr) {}

CMemAllocator::~CMemAllocator() {
    Decommit();
    ReallyFree();
}

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new (std::nothrow) CMemAllocator(NAME("CMemAllocator"), pUnk, phr);
}

// The prefix counts toward the alignment but not toward the reported size. With cbBuffer 1000,
// cbPrefix 16 and cbAlign 64, 1016 is rounded up to 1024 and cbBuffer becomes 1008.
STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                          ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    CAutoLock lock(this);
    *pActual = ALLOCATOR_PROPERTIES{};
    // Any positive alignment is accepted, powers of two or not.
    if (pRequest->cbAlign <= 0) return VFW_E_BADALIGN;
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    // Fewer free samples than allocated ones means some are still in use, and their slices must
    // not be laid out anew.
    if (m_lFree.GetCount() < m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
    // Size + prefix rounded up to the alignment, in 64 bits.
    LONGLONG size = static_cast<LONGLONG>(pRequest->cbBuffer) + pRequest->cbPrefix;
    LONGLONG remainder = size % pRequest->cbAlign;
    if (remainder > 0) size += pRequest->cbAlign - remainder;
    size -= pRequest->cbPrefix;
    if (size > 0x7FFFFFFF || size < -0x7FFFFFFFLL) return E_INVALIDARG;
    pActual->cbBuffer = m_lSize = static_cast<LONG>(size);
    pActual->cBuffers = m_lCount = pRequest->cBuffers;
    pActual->cbAlign = m_lAlignment = pRequest->cbAlign;
    pActual->cbPrefix = m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    return S_OK;
}

HRESULT CMemAllocator::Alloc() {
    CAutoLock lock(this);
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr)) return hr;
    // Nothing has changed since the block was built, so it is used again.
    if (hr == S_FALSE && m_pBuffer) return S_OK;
    if (m_pBuffer) ReallyFree();
    if (m_lSize < 0 || m_lPrefix < 0 || m_lCount < 0) return E_OUTOFMEMORY;

    LONGLONG aligned = static_cast<LONGLONG>(m_lSize) + m_lPrefix;
    if (m_lAlignment > 1) {
        LONGLONG remainder = aligned % m_lAlignment;
        if (remainder) aligned += m_lAlignment - remainder;
    }
    if (aligned > 0x7FFFFFFF) return E_OUTOFMEMORY;
    // Both factors fit in 31 bits, so the product cannot overflow 64 bits before it is tested.
    LONGLONG total = aligned * m_lCount;
    if (total > 0x7FFFFFFF) return E_OUTOFMEMORY;

    m_pBuffer = static_cast<LPBYTE>(Ravo_VirtualAlloc(nullptr, static_cast<SIZE_T>(total),
                                                      MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!m_pBuffer) return E_OUTOFMEMORY;

    LPBYTE pNext = m_pBuffer;
    for (; m_lAllocated < m_lCount; m_lAllocated++, pNext += aligned) {
        HRESULT hrSample = S_OK;
        // Each slice starts with the prefix, and the sample's pointer lies just behind it. A
        // request of 1008 with prefix 16 gives slices 1024 bytes apart.
        CMediaSample* pSample = new (std::nothrow)
            CMediaSample(NAME("memory sample"), this, &hrSample, pNext + m_lPrefix, m_lSize);
        if (!pSample || FAILED(hrSample)) {
            delete pSample;
            return E_OUTOFMEMORY;
        }
        m_lFree.Add(pSample);
    }
    // Reached only when all samples exist; a failure above returns earlier.
    m_bChanged = FALSE;
    return S_OK;
}

// The memory stays until the allocator is reallocated or destroyed.
void CMemAllocator::Free() {}

// Samples go before the memory their pointers refer to. Setting the count to 0 makes the loop in
// Alloc build a full set again.
void CMemAllocator::ReallyFree() {
    while (CMediaSample* pSample = m_lFree.RemoveHead()) delete pSample;
    m_lAllocated = 0;
    if (m_pBuffer) {
        Ravo_VirtualFree(m_pBuffer, 0, MEM_RELEASE);
        m_pBuffer = nullptr;
    }
}
