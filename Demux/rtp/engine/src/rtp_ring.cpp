/*
 * A byte ring between the receiving side and the reader. Positions are running totals since the
 * last reset; only the index into the buffer is taken modulo the capacity. ReceiveData stores
 * bytes and answers Pause when space runs low, while ReadDataBuffer copies them out, frees space
 * if told to consume, and resumes a paused sender. CreateStreams must succeed first, or writes are
 * refused and reads fail.
 */
#include "rtpengine/rtp_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "rtpengine/rtp_trace.h"

namespace rtp {

CRTPTrack::CRTPTrack(LONGLONG capacity, LONGLONG warningLevel, IRTPTrackNotifier* notifier)
    : m_pNotifier(notifier), m_llCapacity(capacity), m_llWarning(warningLevel) {}

CRTPTrack::~CRTPTrack() = default;

HRESULT CRTPTrack::CreateStreams() {
    m_pBuffer.reset(new (std::nothrow) BYTE[static_cast<size_t>(m_llCapacity)]);
    if (!m_pBuffer) {
        RtpTrace(1, "CRTPTrack = %p, in CRTPTrack::CreateStreams(), malloc data buffer Failed.\n",
                 static_cast<void*>(this));
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// One byte is kept free, so at most capacity - 1 unread bytes are held. Space is counted from
// m_llConsumed, so bytes that were only peeked at still occupy it.
LONGLONG CRTPTrack::FreeSpace() const {
    return m_llCapacity - 1 - (m_llTotalWrite.load() - m_llConsumed.load());
}

int CRTPTrack::ReceiveData(const BYTE* data, int bytesCount) {
    if (bytesCount < 0) {
        RtpTrace(2,
                 "CRTPTrack = %p, in CRTPTrack::ReceiveData(),  Notify EC_ERRORABORT, bytesCount < "
                 "0, bytesCount = %d.\n",
                 static_cast<void*>(this), bytesCount);
        if (m_pNotifier) m_pNotifier->NotifyEvent(RING_EVENT_ERRORABORT, bytesCount, 0);
        m_bEnd = true;
        return DataOutResult_Continue;
    }
    if (bytesCount == 0 || !data) return DataOutResult_Continue;
    WriteDataBuffer(data, static_cast<DWORD>(bytesCount));
    // With capacity 100, warning level 20 and 85 bytes unread, 15 remain and the answer is Pause.
    // A refused write is not reported in the answer.
    const LONGLONG remained = FreeSpace() + 1;
    if (remained >= m_llWarning) return DataOutResult_Continue;
    RtpTrace(4,
             "CRTPTrack = %p, in CRTPTrack::ReceiveData(), the remained buffer reach to warning, "
             "return DataOutResult_Pause. nRemainedBuffer = %ld, m_llTotalWrite=%ld\n",
             static_cast<void*>(this), remained, m_llTotalWrite.load());
    m_bPaused = true;
    return DataOutResult_Pause;
}

bool CRTPTrack::WriteDataBuffer(const BYTE* data, DWORD length) {
    std::lock_guard<std::mutex> lock(m_WriteLock);
    if (!m_pBuffer || static_cast<LONGLONG>(length) > FreeSpace()) {
        RtpTrace(2, "CRTPTrack = %p, in CRTPTrack::WriteDataBuffer(), nLen(%u) > lMax(%ld)\n",
                 static_cast<void*>(this), length, FreeSpace());
        return false;
    }
    const LONGLONG total = m_llTotalWrite.load();
    const size_t at = static_cast<size_t>(total % m_llCapacity);
    // Splits at the end of the buffer: with capacity 100, total 95 and length 10, 5 bytes go to
    // index 95 and 5 to index 0.
    const size_t first = std::min<size_t>(length, static_cast<size_t>(m_llCapacity) - at);
    std::memcpy(m_pBuffer.get() + at, data, first);
    if (first < length) std::memcpy(m_pBuffer.get(), data + first, length - first);
    // Published after the copy, so a reader that sees the new total finds the bytes in place.
    m_llTotalWrite = total + length;
    return true;
}

HRESULT CRTPTrack::ReadDataBuffer(LONGLONG position, DWORD toRead, BYTE* buffer, DWORD* read,
                                  bool consume) {
    *read = 0;
    const LONGLONG written = m_llTotalWrite.load();
    if (!m_pBuffer || position < 0 || position < written - m_llCapacity + 1) {
        RtpTrace(2,
                 "CRTPTrack = %p, in CRTPTrack::ReadDataBuffer( llPosition = %ld, nToRead = %u ), "
                 "m_llTotalWrite = %ld, position gone, so return E_FAIL.\n",
                 static_cast<void*>(this), position, toRead, written);
        return E_FAIL;
    }
    const bool ended = m_bEnd.load();
    if (position >= written && ended) return RTP_MEDIA_READER_END_OF_DATA;
    // Before the end a short read copies nothing and the caller has to retry; after the end it
    // gets whatever is left.
    if (position + toRead > written && !ended) return RTP_MEDIA_READER_NOT_ENOUGH;
    const DWORD n = static_cast<DWORD>(std::min<LONGLONG>(toRead, written - position));
    const size_t at = static_cast<size_t>(position % m_llCapacity);
    const size_t first = std::min<size_t>(n, static_cast<size_t>(m_llCapacity) - at);
    std::memcpy(buffer, m_pBuffer.get() + at, first);
    if (first < n) std::memcpy(buffer + first, m_pBuffer.get(), n - first);
    *read = n;
    m_llTotalRead += n;
    if (consume) {
        LONGLONG seen = m_llConsumed.load();
        // Moves the mark forward only. A failed exchange reloads seen, and the loop stops once
        // another reader is already further on.
        while (seen < position + n && !m_llConsumed.compare_exchange_weak(seen, position + n)) {
        }
        // Resuming at twice the warning level keeps the sender from flipping between pause and
        // resume around one limit. The exchange lets a single reader make the call.
        if (FreeSpace() + 1 > 2 * m_llWarning && m_bPaused.exchange(false)) {
            RtpTrace(4,
                     "CRTPTrack = %p, in CRTPTrack::ReadDataBuffer(), after Read, Resume() is "
                     "called.\n",
                     static_cast<void*>(this));
            if (m_pNotifier) m_pNotifier->Resume();
        }
    }
    if (n == toRead) return S_OK;
    // The byte count sits above the low 8 bits: 5 bytes left of 8 wanted give 5 << 8 combined with
    // the end code.
    return static_cast<HRESULT>((n << 8) | RTP_MEDIA_READER_END_OF_DATA);
}

void CRTPTrack::ResetRing() {
    std::lock_guard<std::mutex> lock(m_WriteLock);
    m_llTotalWrite = 0;
    m_llTotalRead = 0;
    m_llConsumed = 0;
    m_bEnd = false;
    // Resume runs with m_WriteLock held, so it must not write to this ring from the same thread.
    if (m_bPaused.exchange(false) && m_pNotifier) m_pNotifier->Resume();
}

}  // namespace rtp
