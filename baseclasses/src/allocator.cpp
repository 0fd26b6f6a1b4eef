// CBaseAllocator: the free list, commit and decommit, and waiting for samples.
#include "baseclasses/amalloc.h"

// Hands out media samples from a free list and takes them back, under the allocator's own lock.
// The normal order is SetProperties, Commit, GetBuffer and ReleaseBuffer in turn, then Decommit. A
// caller that finds the list empty sleeps on a semaphore until ReleaseBuffer or Decommit wakes it
// to look again. Decommit with samples still out marks the work as pending, and the last
// ReleaseBuffer then frees the memory. The list is last in, first out and links samples through
// their own m_pNext.
void CBaseAllocator::CSampleList::Add(CMediaSample* pSample) {
    pSample->m_pNext = m_List;
    m_List = pSample;
    m_nOnList++;
}

CMediaSample* CBaseAllocator::CSampleList::RemoveHead() {
    CMediaSample* pSample = m_List;
    if (pSample) {
        m_List = pSample->m_pNext;
        m_nOnList--;
    }
    return pSample;
}

void CBaseAllocator::CSampleList::Remove(CMediaSample* pSample) {
    // pp points at the link leading to the current sample, either m_List or a predecessor's
    // m_pNext, so removing the first one needs no special case.
    for (CMediaSample** pp = &m_List; *pp; pp = &(*pp)->m_pNext) {
        if (*pp == pSample) {
            *pp = pSample->m_pNext;
            m_nOnList--;
            return;
        }
    }
}

CBaseAllocator::CBaseAllocator(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent,
                               BOOL fEnableReleaseCallback)
    : CUnknown(name, pUnk, phr),
      m_hSem(nullptr),
      m_lWaiting(0),
      m_lCount(0),
      m_lAllocated(0),
      m_lSize(0),
      m_lAlignment(0),
      m_lPrefix(0),
      m_bChanged(FALSE),
      m_bCommitted(FALSE),
      m_bDecommitInProgress(FALSE),
      m_pNotify(nullptr),
      m_fEnableReleaseCallback(fEnableReleaseCallback) {
    if (bEvent) {
        m_hSem = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
        if (!m_hSem && phr) *phr = E_OUTOFMEMORY;
    }
}

CBaseAllocator::~CBaseAllocator() {
    if (m_hSem) CloseHandle(m_hSem);
    if (m_pNotify) m_pNotify->Release();
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMemAllocator ||
        (m_fEnableReleaseCallback && riid == IID_IMemAllocatorCallbackTemp))
        return GetInterface(static_cast<IMemAllocatorCallbackTemp*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                           ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    CAutoLock lock(this);
    *pActual = ALLOCATOR_PROPERTIES{};
    if (pRequest->cbAlign != 1) return VFW_E_BADALIGN;
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    // Samples still held by callers were made with the old sizes, so the properties stay fixed
    // until all of them are back.
    if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;
    pActual->cbBuffer = m_lSize = pRequest->cbBuffer;
    pActual->cBuffers = m_lCount = pRequest->cBuffers;
    pActual->cbAlign = m_lAlignment = pRequest->cbAlign;
    pActual->cbPrefix = m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pActual, E_POINTER);
    CAutoLock lock(this);
    pActual->cbBuffer = m_lSize;
    pActual->cBuffers = m_lCount;
    pActual->cbAlign = m_lAlignment;
    pActual->cbPrefix = m_lPrefix;
    return S_OK;
}

// Checks the sizes and reserves nothing itself. S_FALSE, for unchanged properties, is still a
// success code to Commit.
HRESULT CBaseAllocator::Alloc() {
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
    return m_bChanged ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseAllocator::Commit() {
    CAutoLock lock(this);
    if (m_bCommitted) return S_OK;
    m_bCommitted = TRUE;
    // Samples from the previous commit are still out, so its memory and its reference are still
    // held. Cancelling the pending decommit is enough, and another AddRef here would go unmatched.
    if (m_bDecommitInProgress) {
        m_bDecommitInProgress = FALSE;
        return S_OK;
    }
    HRESULT hr = Alloc();
    if (FAILED(hr)) {
        m_bCommitted = FALSE;
        return hr;
    }
    // Held while committed, so the memory outlives the last sample.
    AddRef();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
    BOOL bRelease = FALSE;
    {
        CAutoLock lock(this);
        if (!m_bCommitted && !m_bDecommitInProgress) return S_OK;
        m_bCommitted = FALSE;
        // With 4 samples allocated and 3 on the list, freeing has to wait for the fourth; with all
        // 4 back it happens now.
        if (m_lFree.GetCount() < m_lAllocated) {
            m_bDecommitInProgress = TRUE;
        } else {
            m_bDecommitInProgress = FALSE;
            Free();
            bRelease = TRUE;
        }
        // Waiting callers must see that the allocator is no longer committed.
        NotifySample();
    }
    // Done after the lock is dropped: this may be the last reference, and CAutoLock would
    // otherwise unlock a destroyed object.
    if (bRelease) Release();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*,
                                       DWORD dwFlags) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = nullptr;
    CMediaSample* pSample = nullptr;
    for (;;) {
        {
            CAutoLock lock(this);
            if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
            pSample = m_lFree.RemoveHead();
            if (pSample) {
                Ravo_SetAtomic(pSample->m_cRef, 1);
                break;
            }
            // Count ourselves only when we will really wait, or the
            // semaphore collects units no one takes.
            if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            SetWaiting();
        }
        // The wait is outside the lock because ReleaseBuffer needs that lock. A release that slips
        // in first is not lost, since the semaphore keeps its units.
        WaitForSingleObject(m_hSem, INFINITE);
    }
    *ppBuffer = pSample;
    return S_OK;
}

// Call with the lock held. It wakes all counted waiters even for one sample: with three waiting,
// one can take it and the others find the list empty and wait again.
void CBaseAllocator::NotifySample() {
    if (m_lWaiting != 0) {
        ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
        m_lWaiting = 0;
    }
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    BOOL bRelease = FALSE;
    IMemAllocatorNotifyCallbackTemp* pNotify = nullptr;
    {
        CAutoLock lock(this);
        m_lFree.Add(static_cast<CMediaSample*>(pSample));
        NotifySample();
        if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
            Free();
            m_bDecommitInProgress = FALSE;
            bRelease = TRUE;
        }
        // Referenced under the lock and called outside it, so a concurrent SetNotify cannot free
        // the callback during the call.
        pNotify = m_pNotify;
        if (pNotify) pNotify->AddRef();
    }
    if (pNotify) {
        pNotify->NotifyRelease();
        pNotify->Release();
    }
    if (bRelease) Release();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) {
    CAutoLock lock(this);
    if (pNotify) pNotify->AddRef();
    if (m_pNotify) m_pNotify->Release();
    m_pNotify = pNotify;
    return S_OK;
}

// Buffers not yet allocated count as free: 4 wanted and none allocated gives 4 - 0 + 0 = 4, while
// 4 allocated with 1 on the list gives 4 - 4 + 1 = 1.
STDMETHODIMP CBaseAllocator::GetFreeCount(LONG* plBuffersFree) {
    CheckPointer(plBuffersFree, E_POINTER);
    CAutoLock lock(this);
    *plBuffersFree = m_lCount - m_lAllocated + m_lFree.GetCount();
    return S_OK;
}
