#include "demux/sequential_allocator.h"

#include <sys/mman.h>

namespace demux {

CSequentialAllocator::CSequentialAllocator(AllocatorMode mode, bool zeroLengthOnGet, HRESULT* phr)
    : CMemAllocator(NAME("CSequential Allocator"), nullptr, phr),
      m_mode(mode),
      m_bZeroLength(zeroLengthOnGet) {}

CSequentialAllocator::~CSequentialAllocator() {
    Decommit();
    ReallyFree();  // the samples, before their memory goes
    UnmapBlock();
}

void CSequentialAllocator::UnmapBlock() {
    if (m_pBlock) munmap(m_pBlock, m_cbBlock);
    m_pBlock = nullptr;
    m_cbBlock = 0;
}

HRESULT CSequentialAllocator::MapBlock() {
    LONGLONG stride = static_cast<LONGLONG>(m_lSize) + m_lPrefix;
    if (m_lAlignment > 1 && stride % m_lAlignment) stride += m_lAlignment - stride % m_lAlignment;
    const LONGLONG total = stride * m_lCount;
    if (m_lSize < 0 || m_lPrefix < 0 || m_lCount < 0 || total <= 0 || total > 0x7FFFFFFF)
        return E_OUTOFMEMORY;
    void* block = mmap(nullptr, static_cast<size_t>(total), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return E_OUTOFMEMORY;
    m_pBlock = static_cast<BYTE*>(block);
    m_cbBlock = static_cast<size_t>(total);
    m_lStride = static_cast<LONG>(stride);
    for (BYTE* next = m_pBlock; m_lAllocated < m_lCount; m_lAllocated++, next += stride) {
        HRESULT hrSample = S_OK;
        auto* sample = new (std::nothrow)
            CMediaSample(NAME("sequential sample"), this, &hrSample, next + m_lPrefix, m_lSize);
        if (!sample || FAILED(hrSample)) {
            delete sample;
            return E_OUTOFMEMORY;
        }
        m_lFree.Add(sample);
    }
    m_bChanged = FALSE;
    return S_OK;
}

HRESULT CSequentialAllocator::Alloc() {
    CAutoLock lock(this);
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE && m_pBlock) return S_OK;
    ReallyFree();
    UnmapBlock();
    hr = MapBlock();
    if (FAILED(hr)) return hr;
    m_samples.assign(static_cast<size_t>(m_lCount), nullptr);
    m_pLowest = m_pBlock + m_lPrefix;
    for (CMediaSample* s = m_lFree.Head(); s; s = CSampleList::Next(s)) {
        BYTE* p = nullptr;
        s->GetPointer(&p);
        size_t index = static_cast<size_t>((p - m_pLowest) / m_lStride);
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
