// The splitters' allocator. Ring mode hands the buffers out strictly in
// address order (the input side) and can keep them as one contiguous byte
// window that a parser reads across sample boundaries; ordinary mode keeps a
// reserve of free buffers back, so that a full output side blocks the pull
// thread instead of starving a peer pin, and can pack written bytes into
// samples (packet mode).
#pragma once

#include <atomic>
#include <deque>
#include <vector>

#include "baseclasses/amalloc.h"

namespace demux {

enum class AllocatorMode : int { Ordinary = 0, Ring = 1 };
// Packet mode is the ordinary mode used through Write / GetReadySample.
inline constexpr AllocatorMode kPacketMode = AllocatorMode::Ordinary;

// Lock order: the window lock, then the base allocator's lock. Write may
// wait in GetBuffer with the window lock held; AbortWaiters takes only the
// base lock, so it always frees such a writer.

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
    void AbortWaiters();
    void ReleaseWaiters() { AbortWaiters(); }

    // The byte window (ring mode) and the packing of written bytes (packet
    // mode). Ring operations need buffers placed back to back (prefix 0,
    // alignment 1); they answer E_UNEXPECTED otherwise.
    //
    // Counts length more bytes: ring mode takes a reference on the sample
    // (the window keeps it until Consume); packet mode grows the open sample
    // (pSample null or the open one) and readies it once full. extend also
    // grows the sample's actual length.
    HRESULT AddFilled(IMediaSample* pSample, LONG length, bool extend);
    // Appends bytes: ring mode behind the window (compacting first when they
    // would pass the block's end), packet mode into the open sample and new
    // ones. Answers the first GetBuffer failure; the bytes are then not all
    // written.
    HRESULT Write(const BYTE* data, LONG length);
    // Start and length of the unconsumed bytes (ring), or the open sample's
    // filled count (packet, with a null pointer).
    void GetData(BYTE** ppRead, LONG* pFilled);
    // Drops n bytes from the window's front and releases the buffers they
    // emptied; a window that reaches the last buffer moves to the block start.
    HRESULT Consume(LONG n);
    // Moves the window's bytes to the start of the block.
    HRESULT Compact();
    // Packet mode: the oldest full sample, else (includeOpen) the open one;
    // the caller owns the reference. Null when there is none.
    IMediaSample* GetReadySample(bool includeOpen);
    // Packet mode: releases every ready and the open sample; ring mode:
    // consumes the whole window.
    void Flush();

    AllocatorMode Mode() const { return m_mode; }
    // Free samples now (tests and pacing checks).
    LONG FreeCount();

protected:
    HRESULT Alloc() override;

private:
    CMediaSample* TakeRingSample();
    bool RingReady() const;
    size_t IndexOf(const BYTE* p) const;
    void ReleaseHeldBefore(size_t index);  // window lock held
    void ReleaseAllHeld();                 // window lock held
    HRESULT ConsumeLocked(LONG n);
    HRESULT CompactLocked();
    HRESULT RingWrite(const BYTE* data, LONG length);
    HRESULT PacketWrite(const BYTE* data, LONG length);
    void FlushLocked();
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

    CCritSec m_csWindow;  // the window and the ready list
    BYTE* m_pRead = nullptr;
    LONG m_lFilled = 0;
    IMediaSample* m_pOpen = nullptr;    // referenced
    std::deque<IMediaSample*> m_ready;  // referenced
    std::vector<IMediaSample*> m_held;  // ring: references the window keeps, by index
};

}  // namespace demux
