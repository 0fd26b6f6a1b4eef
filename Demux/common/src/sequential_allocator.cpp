#include "demux/sequential_allocator.h"

namespace demux {

CSequentialAllocator::CSequentialAllocator(AllocatorMode mode, bool zeroLengthOnGet, HRESULT* phr)
    : CMemAllocator(NAME("CSequential Allocator"), nullptr, phr),
      m_mode(mode),
      m_bZeroLength(zeroLengthOnGet) {}

HRESULT CSequentialAllocator::Alloc() {
    CAutoLock lock(this);
    HRESULT hr = CMemAllocator::Alloc();
    if (FAILED(hr)) return hr;
    m_samples.assign(static_cast<size_t>(m_lCount), nullptr);
    m_pLowest = nullptr;
    for (CMediaSample* s = m_lFree.Head(); s; s = CSampleList::Next(s)) {
        BYTE* p = nullptr;
        s->GetPointer(&p);
        if (!m_pLowest || p < m_pLowest) m_pLowest = p;
    }
    LONGLONG stride = static_cast<LONGLONG>(m_lSize) + m_lPrefix;
    if (m_lAlignment > 1 && stride % m_lAlignment) stride += m_lAlignment - stride % m_lAlignment;
    m_lStride = static_cast<LONG>(stride);
    for (CMediaSample* s = m_lFree.Head(); s; s = CSampleList::Next(s)) {
        BYTE* p = nullptr;
        s->GetPointer(&p);
        size_t index = m_lStride > 0 ? static_cast<size_t>((p - m_pLowest) / m_lStride) : 0;
        if (index < m_samples.size()) m_samples[index] = s;
    }
    m_pNextRing = m_pLowest;
    return S_OK;
}

CMediaSample* CSequentialAllocator::TakeRingSample() {
    if (!m_pNextRing || m_lStride <= 0) return nullptr;
    size_t index = static_cast<size_t>((m_pNextRing - m_pLowest) / m_lStride);
    CMediaSample* wanted = index < m_samples.size() ? m_samples[index] : nullptr;
    for (CMediaSample* s = m_lFree.Head(); s; s = CSampleList::Next(s)) {
        if (s != wanted) continue;
        m_lFree.Remove(s);
        m_pNextRing += m_lStride;
        if (m_pNextRing >= m_pLowest + static_cast<LONGLONG>(m_lStride) * m_lCount)
            m_pNextRing = m_pLowest;
        return s;
    }
    return nullptr;
}

STDMETHODIMP CSequentialAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*,
                                             REFERENCE_TIME*, DWORD) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = nullptr;
    for (;;) {
        {
            CAutoLock lock(this);
            if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
            CMediaSample* sample = nullptr;
            if (m_mode == AllocatorMode::Ring)
                sample = TakeRingSample();
            else if (m_lFree.GetCount() > kReserveBuffers || m_bAbort)
                sample = m_lFree.RemoveHead();
            if (sample) {
                if (m_bZeroLength) sample->SetActualDataLength(0);
                m_bAbort = false;
                Ravo_SetAtomic(sample->m_cRef, 1);
                *ppBuffer = sample;
                return S_OK;
            }
            if (m_bAbort) {
                m_bAbort = false;
                return E_FAIL;
            }
            SetWaiting();
        }
        WaitForSingleObject(m_hSem, INFINITE);
    }
}

void CSequentialAllocator::ReleaseWaiters() {
    CAutoLock lock(this);
    m_bAbort = true;
    NotifySample();
}

LONG CSequentialAllocator::FreeCount() {
    CAutoLock lock(this);
    return m_lFree.GetCount();
}

}  // namespace demux
