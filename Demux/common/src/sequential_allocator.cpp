/*
 * Hands out media samples cut from one mapped block and tracks the data filled into them. In
 * packet mode Write fills an open sample and queues full ones for GetReadySample. In ring mode
 * GetBuffer gives out buffers in address order, AddFilled and Write extend a window over them, and
 * Consume advances its start and returns the buffers behind it, so a reader sees one run of
 * contiguous bytes. When the window nears the end of the block it is moved to the front.
 * m_csWindow guards the window, and the base lock guards the free list and the ring position.
 */
#include "demux/sequential_allocator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace demux {

CSequentialAllocator::CSequentialAllocator(AllocatorMode mode, bool zeroLengthOnGet, HRESULT* phr)
    : CMemAllocator(NAME("CSequential Allocator"), nullptr, phr),
      m_mode(mode),
      m_bZeroLength(zeroLengthOnGet) {}

CSequentialAllocator::~CSequentialAllocator() {
    Flush();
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
    // Rounds the distance between buffers up to the alignment: 1000 bytes with an alignment of 512
    // leave a remainder of 488, so 24 are added to give 1024.
    if (m_lAlignment > 1 && stride % m_lAlignment) stride += m_lAlignment - stride % m_lAlignment;
    const LONGLONG total = stride * m_lCount;
    // The sum is formed in 64 bits, so an oversized request is caught here instead of wrapping
    // around.
    if (m_lSize < 0 || m_lPrefix < 0 || m_lCount < 0 || total <= 0 || total > 0x7FFFFFFF)
        return E_OUTOFMEMORY;
    void* block = mmap(nullptr, static_cast<size_t>(total), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return E_OUTOFMEMORY;
    m_pBlock = static_cast<BYTE*>(block);
    m_cbBlock = static_cast<size_t>(total);
    m_lStride = static_cast<LONG>(stride);
    // The count goes up after a sample is on the free list, so the two still agree when a later
    // sample fails. The block stays recorded in that case, and the next Alloc or the destructor
    // unmaps it.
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
    // Cleared once every sample exists. After a failure it is still set, so the next Alloc builds
    // the block anew.
    m_bChanged = FALSE;
    return S_OK;
}

HRESULT CSequentialAllocator::Alloc() {
    CAutoLock lock(this);
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr)) return hr;
    // S_FALSE means the properties have not changed, so the present block and its samples are
    // kept.
    if (hr == S_FALSE && m_pBlock) return S_OK;
    ReallyFree();
    UnmapBlock();
    hr = MapBlock();
    if (FAILED(hr)) return hr;
    m_samples.assign(static_cast<size_t>(m_lCount), nullptr);
    m_pLowest = m_pBlock + m_lPrefix;
    // Files each sample under its address, independent of the order of the free list: with a
    // stride of 1024, the one 3072 bytes after m_pLowest gets index 3.
    for (CMediaSample* s = m_lFree.Head(); s; s = CSampleList::Next(s)) {
        BYTE* p = nullptr;
        s->GetPointer(&p);
        size_t index = static_cast<size_t>((p - m_pLowest) / m_lStride);
        if (index < m_samples.size()) m_samples[index] = s;
    }
    m_pNextRing = m_pLowest;
    // Committing happens with no window user running: the window lock (taken
    // before the base lock elsewhere) is not needed here.
    m_held.assign(static_cast<size_t>(m_lCount), nullptr);
    m_pRead = m_pLowest;
    m_lFilled = 0;
    return S_OK;
}

// The caller holds the base lock. The result is the sample at m_pNextRing or null, even if other
// samples are free: skipping one would break the address order the window depends on.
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
            // Ring mode waits for the one buffer that is next in order. Packet mode leaves
            // kReserveBuffers on the free list and dips into them when an abort is raised.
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
            // An abort serves one call: it is cleared here by a call that fails, and above by one
            // that got a buffer.
            if (m_bAbort) {
                m_bAbort = false;
                return E_FAIL;
            }
            // Registered under the lock, so a buffer returned before the wait begins still wakes
            // it. After waking, the loop checks again, since the freed buffer need not be the next
            // one in the ring.
            SetWaiting();
        }
        WaitForSingleObject(m_hSem, INFINITE);
    }
}

// The flag stays up when nobody is waiting, and the next GetBuffer then uses it.
void CSequentialAllocator::AbortWaiters() {
    CAutoLock lock(this);
    m_bAbort = true;
    NotifySample();
}

LONG CSequentialAllocator::FreeCount() {
    CAutoLock lock(this);
    return m_lFree.GetCount();
}

// The window is read as one run of bytes, so the stride has to equal the buffer size: a prefix or
// alignment padding would put gaps between the buffers.
bool CSequentialAllocator::RingReady() const {
    return m_mode == AllocatorMode::Ring && m_pLowest && m_lStride == m_lSize && m_lSize > 0 &&
           m_held.size() == static_cast<size_t>(m_lCount);
}

// Expects an address at or above m_pLowest and a stride above zero. An address inside a buffer
// gives the index of that buffer.
size_t CSequentialAllocator::IndexOf(const BYTE* p) const {
    return static_cast<size_t>((p - m_pLowest) / m_lStride);
}

void CSequentialAllocator::ReleaseHeldBefore(size_t index) {
    for (size_t i = 0; i < index && i < m_held.size(); ++i) {
        if (!m_held[i]) continue;
        IMediaSample* s = m_held[i];
        // The slot is cleared before the release, as the sample may be handed out again right
        // away.
        m_held[i] = nullptr;
        s->Release();
    }
}

void CSequentialAllocator::ReleaseAllHeld() { ReleaseHeldBefore(m_held.size()); }

// In ring mode the window takes its own reference and the caller keeps his. In packet mode the
// sample has to be the open one, or null to mean it. With extend the sample's data length grows
// too; without it the sample is taken to carry that length already.
HRESULT CSequentialAllocator::AddFilled(IMediaSample* pSample, LONG length, bool extend) {
    if (length <= 0) return S_OK;
    CAutoLock window(&m_csWindow);
    if (m_mode == AllocatorMode::Ring) {
        if (!pSample || !RingReady()) return E_UNEXPECTED;
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        if (!p || p < m_pLowest || IndexOf(p) >= m_held.size()) return E_INVALIDARG;
        const size_t index = IndexOf(p);
        if (m_lFilled == 0) {
            m_pRead = p;
        } else {
            // Only the buffer right behind the window's last one continues it.
            const size_t last = IndexOf(m_pRead + m_lFilled - 1);
            // With buffers of 1000 bytes, a window of 1500 bytes starting at offset 500 ends in
            // buffer 1, so buffer 2 is accepted, and buffer 1 again for more data in the same
            // buffer.
            if (index != last + 1 && index != last) return E_INVALIDARG;
        }
        if (extend) pSample->SetActualDataLength(pSample->GetActualDataLength() + length);
        // One reference for each buffer, however many pieces of data arrive in it.
        if (!m_held[index]) {
            pSample->AddRef();
            m_held[index] = pSample;
        }
        m_lFilled += length;
        return S_OK;
    }
    IMediaSample* s = pSample ? pSample : m_pOpen;
    if (!s || s != m_pOpen) return E_INVALIDARG;
    if (extend) s->SetActualDataLength(s->GetActualDataLength() + length);
    m_lFilled += length;
    if (s->GetActualDataLength() >= s->GetSize()) {
        m_ready.push_back(s);
        m_pOpen = nullptr;
        m_lFilled = 0;
    }
    return S_OK;
}

// The pointer holds until the window next moves: Consume, Compact, Write and Flush can all shift
// the data or give its buffers back.
void CSequentialAllocator::GetData(BYTE** ppRead, LONG* pFilled) {
    CAutoLock window(&m_csWindow);
    if (ppRead) *ppRead = m_pRead;
    if (pFilled) *pFilled = m_lFilled;
}

HRESULT CSequentialAllocator::Write(const BYTE* data, LONG length) {
    if (length <= 0) return S_OK;
    CheckPointer(data, E_POINTER);
    CAutoLock window(&m_csWindow);
    return m_mode == AllocatorMode::Ring ? RingWrite(data, length) : PacketWrite(data, length);
}

HRESULT CSequentialAllocator::PacketWrite(const BYTE* data, LONG length) {
    if (m_pOpen) {
        BYTE* p = nullptr;
        HRESULT hr = m_pOpen->GetPointer(&p);
        if (FAILED(hr)) return hr;
        const LONG size = m_pOpen->GetSize();
        const LONG filled = m_lFilled;
        // With a size of 1000, 700 bytes filled and 500 to write, 300 complete this sample and the
        // other 200 go into a new one below.
        const LONG n = std::min(length, size - filled);
        memcpy(p + filled, data, static_cast<size_t>(n));
        if (filled + length < size) {
            m_pOpen->SetActualDataLength(filled + length);
            m_lFilled = filled + length;
            return S_OK;
        }
        m_pOpen->SetActualDataLength(size);
        m_ready.push_back(m_pOpen);
        m_pOpen = nullptr;
        m_lFilled = 0;
        data += n;
        length -= n;
    }
    while (length > 0) {
        IMediaSample* s = nullptr;
        // This can wait with m_csWindow held, so the return of a sample handed out earlier must
        // not depend on that lock.
        HRESULT hr = GetBuffer(&s, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* p = nullptr;
        hr = s->GetPointer(&p);
        if (FAILED(hr)) {
            s->Release();
            return hr;
        }
        const LONG size = s->GetSize();
        const LONG n = std::min(length, size);
        memcpy(p, data, static_cast<size_t>(n));
        s->SetActualDataLength(n);
        // A partly filled sample stays open for the next Write. One that fits exactly goes
        // straight to the ready queue.
        if (n < size) {
            m_pOpen = s;
            m_lFilled = n;
        } else {
            m_ready.push_back(s);
        }
        data += n;
        length -= n;
    }
    return S_OK;
}

HRESULT CSequentialAllocator::RingWrite(const BYTE* data, LONG length) {
    if (!RingReady()) return E_UNEXPECTED;
    const LONGLONG block = static_cast<LONGLONG>(m_lSize) * m_lCount;
    // An empty window starts where GetBuffer will hand out its next buffer. That position belongs
    // to the base lock.
    if (m_lFilled == 0 && !m_pOpen) {
        CAutoLock lock(this);
        m_pRead = m_pNextRing;
    }
    // The window cannot wrap, so data that would pass the end of the block forces a move to the
    // front. With 4 buffers of 1000 bytes, 500 bytes at offset 3000 and 800 to write, the end
    // would be 4300; after the move the window starts at 500 and the write ends at 1800.
    if ((m_pRead - m_pLowest) + static_cast<LONGLONG>(m_lFilled) + length > block) {
        HRESULT hr = CompactLocked();
        if (FAILED(hr)) return hr;
        if ((m_pRead - m_pLowest) + static_cast<LONGLONG>(m_lFilled) + length > block)
            return E_OUTOFMEMORY;
    }
    const LONGLONG end = (m_pRead - m_pLowest) + static_cast<LONGLONG>(m_lFilled);
    const LONGLONG target = end + length;
    // Start of the buffer in which the window ends. For an end of 2300, buffers of 1000 and 1000
    // new bytes, the open buffer at 2000 is filled up and closed, and the buffer at 3000 is opened
    // with 300 bytes.
    LONGLONG b = end - end % m_lSize;
    if (m_pOpen) {
        const LONGLONG actual = std::min(target, b + m_lSize) - b;
        m_pOpen->SetActualDataLength(static_cast<LONG>(actual));
        if (actual == m_lSize) m_pOpen = nullptr;
        b += m_lSize;
    }
    while (b < target) {
        IMediaSample* s = nullptr;
        HRESULT hr = GetBuffer(&s, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        const size_t index = IndexOf(p);
        if (p != m_pLowest + b || index >= m_held.size() || m_held[index]) {
            s->Release();  // the ring lost its order: the window cannot grow
            return E_UNEXPECTED;
        }
        // The reference from GetBuffer passes to the window. In ring mode m_pOpen is a mere marker
        // and owns none.
        m_held[index] = s;
        const LONG actual = static_cast<LONG>(std::min<LONGLONG>(target - b, m_lSize));
        s->SetActualDataLength(actual);
        if (actual < m_lSize) m_pOpen = s;
        b += m_lSize;
    }
    // Copied after every buffer is held. One copy can span them all because they lie next to each
    // other.
    memcpy(m_pRead + m_lFilled, data, static_cast<size_t>(length));
    m_lFilled += length;
    return S_OK;
}

HRESULT CSequentialAllocator::Consume(LONG n) {
    CAutoLock window(&m_csWindow);
    return ConsumeLocked(n);
}

HRESULT CSequentialAllocator::ConsumeLocked(LONG n) {
    if (!RingReady()) return E_UNEXPECTED;
    // A negative count consumes nothing, and one beyond the filled bytes consumes them all.
    n = std::clamp<LONG>(n, 0, m_lFilled);
    m_pRead += n;
    m_lFilled -= n;
    const LONGLONG block = static_cast<LONGLONG>(m_lSize) * m_lCount;
    if (m_lFilled == 0) {
        // Every buffer the window touched goes back; the next one continues
        // at a buffer boundary.
        const LONGLONG off = m_pRead - m_pLowest;
        // With buffers of 1000 bytes an offset of 2300 moves up to 3000, while 3000 stays. An
        // offset that reaches the end of the block becomes 0.
        LONGLONG next = off % m_lSize ? off - off % m_lSize + m_lSize : off;
        if (next >= block) next = 0;
        ReleaseAllHeld();
        m_pRead = m_pLowest + next;
        m_pOpen = nullptr;
        return S_OK;
    }
    ReleaseHeldBefore(IndexOf(m_pRead));
    const LONGLONG end = (m_pRead - m_pLowest) + m_lFilled;
    const size_t last = static_cast<size_t>((end - 1) / m_lSize);
    // The window ends in the last buffer of the block, and the ring continues at the front, where
    // it could not be extended. The bytes stay consumed whatever the move returns.
    if (last + 1 == static_cast<size_t>(m_lCount)) return CompactLocked();
    if (end % m_lSize) {
        // Close the buffer the window ends in, so that the next buffer in
        // address order continues the window.
        BYTE* newRead = m_pLowest + static_cast<LONGLONG>(last + 1) * m_lSize - m_lFilled;
        // For 600 bytes at offset 1700 and buffers of 1000, the end is 2300, so the data moves to
        // 2400 and ends at 3000. The ranges may overlap, hence memmove. Buffer 1 is then free to
        // go back.
        memmove(newRead, m_pRead, static_cast<size_t>(m_lFilled));
        m_pRead = newRead;
        m_pOpen = nullptr;
        if (m_held[last]) m_held[last]->SetActualDataLength(m_lSize);
        ReleaseHeldBefore(IndexOf(m_pRead));
    }
    return S_OK;
}

HRESULT CSequentialAllocator::Compact() {
    CAutoLock window(&m_csWindow);
    return CompactLocked();
}

HRESULT CSequentialAllocator::CompactLocked() {
    if (!RingReady()) return E_UNEXPECTED;
    // After a move the window ends on a buffer boundary, so no buffer is left partly filled.
    m_pOpen = nullptr;
    if (m_lFilled == 0) {
        ReleaseAllHeld();
        CAutoLock lock(this);
        m_pRead = m_pNextRing = m_pLowest;
        return S_OK;
    }
    // Rounded up: 2300 bytes need 3 buffers of 1000, and the data then starts at offset 700 so
    // that it ends at 3000.
    const size_t need = static_cast<size_t>((m_lFilled + m_lSize - 1) / m_lSize);
    // The new place must not overlap the buffers the window holds now.
    for (size_t i = 0; i < need; ++i)
        if (i >= m_held.size() || m_held[i]) return E_OUTOFMEMORY;
    std::vector<IMediaSample*> taken;
    {
        CAutoLock lock(this);
        m_pNextRing = m_pLowest;
        for (size_t i = 0; i < need; ++i) {
            // Taken without waiting: a front buffer may still be out with someone else, and then
            // the move is given up and the data stays where it is.
            CMediaSample* s = TakeRingSample();
            if (!s) break;
            Ravo_SetAtomic(s->m_cRef, 1);
            taken.push_back(s);
        }
    }
    if (taken.size() != need) {
        for (IMediaSample* s : taken) s->Release();
        CAutoLock lock(this);
        m_pNextRing = m_pLowest;  // a later GetBuffer starts over; nothing moved
        return E_FAIL;
    }
    BYTE* newRead = m_pLowest + static_cast<LONGLONG>(need) * m_lSize - m_lFilled;
    memmove(newRead, m_pRead, static_cast<size_t>(m_lFilled));
    // The old buffers go back after the copy, since another thread could fill them as soon as they
    // are free.
    ReleaseAllHeld();
    for (size_t i = 0; i < need; ++i) {
        // The full length also counts bytes of the first buffer that lie ahead of the data. Where
        // the data starts is told by m_pRead.
        taken[i]->SetActualDataLength(m_lSize);
        m_held[i] = taken[i];
    }
    m_pRead = newRead;
    return S_OK;
}

// The reference passes to the caller. With includeOpen a partly filled sample is handed out once
// no full one is left, which closes it for further writes.
IMediaSample* CSequentialAllocator::GetReadySample(bool includeOpen) {
    CAutoLock window(&m_csWindow);
    if (!m_ready.empty()) {
        IMediaSample* s = m_ready.front();
        m_ready.pop_front();
        return s;
    }
    if (!includeOpen || !m_pOpen || m_mode == AllocatorMode::Ring) return nullptr;
    IMediaSample* s = m_pOpen;
    m_pOpen = nullptr;
    m_lFilled = 0;
    return s;
}

void CSequentialAllocator::Flush() {
    CAutoLock window(&m_csWindow);
    FlushLocked();
}

void CSequentialAllocator::FlushLocked() {
    if (m_mode == AllocatorMode::Ring) {
        // Consuming everything also moves m_pRead to the next buffer boundary. The lines after it
        // cover a ring that is not ready.
        if (RingReady()) ConsumeLocked(m_lFilled);
        ReleaseAllHeld();
        m_lFilled = 0;
        m_pOpen = nullptr;
        return;
    }
    for (IMediaSample* s : m_ready) s->Release();
    m_ready.clear();
    // In packet mode the open sample owns its reference, unlike in ring mode, where m_held has it.
    if (m_pOpen) m_pOpen->Release();
    m_pOpen = nullptr;
    m_lFilled = 0;
}

}  // namespace demux
