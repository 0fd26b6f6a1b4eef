// The byte ring every track keeps: the receiving thread writes at the end,
// a reader takes bytes by stream position. One byte always stays free.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "com/com.h"

namespace rtp {

// What the session library is answered after a packet was stored.
enum DataOutResult : int { DataOutResult_Continue = 0, DataOutResult_Pause = 1 };

// Answers of ReadDataBuffer besides S_OK and E_FAIL.
enum RingReadStatus : HRESULT {
    RTP_MEDIA_READER_NOT_ENOUGH = 4,
    RTP_MEDIA_READER_END_OF_DATA = 5,
};

// Graph event codes the ring raises.
enum RingEvent : LONG { RING_EVENT_COMPLETE = 1, RING_EVENT_ERRORABORT = 3 };

// The filter side of a ring.
class IRTPTrackNotifier {
public:
    virtual HRESULT Resume() = 0;
    virtual HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IRTPTrackNotifier() = default;
};

// Lock order: the writer's lock is a leaf; it is held only while bytes are
// stored and while the ring is reset.
class CRTPTrack {
public:
    CRTPTrack(LONGLONG capacity, LONGLONG warningLevel, IRTPTrackNotifier* notifier);
    virtual ~CRTPTrack();
    CRTPTrack(const CRTPTrack&) = delete;
    CRTPTrack& operator=(const CRTPTrack&) = delete;

    virtual HRESULT CreateStreams();
    // 0 or DataOutResult_Pause; a negative count ends the stream in error.
    virtual int ReceiveData(const BYTE* data, int bytesCount);

    // False when the bytes do not fit (nothing is written).
    bool WriteDataBuffer(const BYTE* data, DWORD length);
    // S_OK, E_FAIL (position gone), 4 (not there yet), 5 (ended) or
    // (read << 8) | 5 for a short read at the end. `consume` frees the bytes
    // read for the writer; a peek keeps them.
    HRESULT ReadDataBuffer(LONGLONG position, DWORD toRead, BYTE* buffer, DWORD* read,
                           bool consume = true);
    // Positions, totals and the end flag back to the start.
    void ResetRing();

    void SetEnded() { m_bEnd = true; }
    void ClearEnded() { m_bEnd = false; }
    bool Ended() const { return m_bEnd; }
    LONGLONG TotalWrite() const { return m_llTotalWrite; }
    LONGLONG TotalRead() const { return m_llTotalRead; }
    LONGLONG Capacity() const { return m_llCapacity; }
    // Bytes the writer may still store.
    LONGLONG FreeSpace() const;
    // True when everything stored was consumed.
    bool Drained() const { return m_llConsumed.load() >= m_llTotalWrite.load(); }

protected:
    IRTPTrackNotifier* m_pNotifier;
    std::mutex m_WriteLock;

private:
    const LONGLONG m_llCapacity;
    const LONGLONG m_llWarning;
    std::unique_ptr<BYTE[]> m_pBuffer;
    std::atomic<LONGLONG> m_llTotalWrite{0};
    std::atomic<LONGLONG> m_llTotalRead{0};
    // The oldest byte a reader may still want: the writer stops short of it.
    std::atomic<LONGLONG> m_llConsumed{0};
    std::atomic<bool> m_bEnd{false};
    std::atomic<bool> m_bPaused{false};
};

}  // namespace rtp
