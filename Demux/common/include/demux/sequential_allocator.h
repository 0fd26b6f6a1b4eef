// The splitters' allocator. Ring mode hands the buffers out strictly in
// address order (the input side); ordinary mode keeps a reserve of free
// buffers back, so that a full output side blocks the pull thread instead of
// starving a peer pin.
#pragma once

#include <vector>

#include "baseclasses/amalloc.h"

namespace demux {

enum class AllocatorMode : int { Ordinary = 0, Ring = 1 };

class CSequentialAllocator : public CMemAllocator {
public:
    // Buffers an ordinary-mode GetBuffer leaves free unless aborted.
    static constexpr LONG kReserveBuffers = 5;

    // zeroLengthOnGet: GetBuffer clears the sample's data length (a splitter
    // that builds a ring window across samples keeps it).
    CSequentialAllocator(AllocatorMode mode, bool zeroLengthOnGet, HRESULT* phr);
    ~CSequentialAllocator() override;

    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                           REFERENCE_TIME* pEndTime, DWORD dwFlags) override;

    // Wakes every GetBuffer caller and makes a waiting or the next call take a
    // reserve buffer, or fail once with E_FAIL when none is free.
    void ReleaseWaiters();

    AllocatorMode Mode() const { return m_mode; }
    // Free samples now (tests and pacing checks).
    LONG FreeCount();

protected:
    HRESULT Alloc() override;

private:
    CMediaSample* TakeRingSample();
    HRESULT MapBlock();
    void UnmapBlock();

    // The buffers' memory: mapped on demand, so that pages a stream never
    // fills are never touched (a splitter asks for hundreds of megabytes).
    BYTE* m_pBlock = nullptr;
    size_t m_cbBlock = 0;

    std::vector<CMediaSample*> m_samples;  // by (buffer - lowest) / stride
    BYTE* m_pLowest = nullptr;
    BYTE* m_pNextRing = nullptr;
    LONG m_lStride = 0;
    const AllocatorMode m_mode;
    const bool m_bZeroLength;
    bool m_bAbort = false;
};

}  // namespace demux
