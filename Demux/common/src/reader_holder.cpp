/*
 * Wraps the reading interfaces of an upstream object and serializes the reads made through them.
 * Read and Total prefer the media reader and fall back to SyncRead and Length on the async reader
 * when there is none. Flushing and the collection of cancelled requests go to the async reader
 * alone.
 */
#include "demux/reader_holder.h"

#include <algorithm>

namespace demux {

// Either interface may be missing, which leaves its pointer null. CPullPin::Connect treats a
// missing async reader as a failure, while a missing media reader just selects the fallback.
CReaderHolder::CReaderHolder(IUnknown* pUpstream) : m_pReader(nullptr), m_pUpstream(pUpstream) {
    if (pUpstream &&
        FAILED(pUpstream->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&m_pReader))))
        m_pReader = nullptr;
    if (pUpstream && FAILED(pUpstream->QueryInterface(IID_IVQMediaReader,
                                                      reinterpret_cast<void**>(&m_pMediaReader))))
        m_pMediaReader = nullptr;
}

// The last release deletes the object, so a caller must drop its pointer afterwards.
void CReaderHolder::Release() {
    if (--m_cRef != 0) return;
    if (m_pReader) m_pReader->Release();
    m_pReader = nullptr;
    if (m_pMediaReader) m_pMediaReader->Release();
    m_pMediaReader = nullptr;
    delete this;
}

HRESULT CReaderHolder::SyncRead(LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut,
                                LONG* bytesOut) {
    if (!buffer || !positionOut || !bytesOut) return E_POINTER;
    *positionOut = 0;
    *bytesOut = 0;
    CAutoLock lock(&m_lock);
    if (!m_pReader) return E_FAIL;
    HRESULT hr = m_pReader->SyncRead(position, length, buffer);
    *positionOut = position;
    *bytesOut = length;
    // S_FALSE says that fewer bytes came than were asked for, but not how many, so it becomes a
    // failure with a count of 0.
    if (hr == S_FALSE) {
        *bytesOut = 0;
        return E_FAIL;
    }
    return hr;
}

HRESULT CReaderHolder::Length(LONGLONG* total) {
    CheckPointer(total, E_POINTER);
    *total = 0;
    CAutoLock lock(&m_lock);
    if (!m_pReader) return E_FAIL;
    LONGLONG available = 0;
    return m_pReader->Length(total, &available);
}

HRESULT CReaderHolder::Read(LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut,
                            LONG* bytesOut) {
    if (!m_pMediaReader) return SyncRead(position, length, buffer, positionOut, bytesOut);
    if (!buffer || !positionOut || !bytesOut) return E_POINTER;
    *positionOut = 0;
    *bytesOut = 0;
    CAutoLock lock(&m_lock);
    for (;;) {
        // Tested before each attempt: a source that keeps answering READ_STATUS_NOT_YET would
        // otherwise hold this loop, and the lock, without end.
        if (m_bStop) return kReadStopped;
        LONGLONG where = position;
        DWORD actual = 0;
        const HRESULT hr = m_pMediaReader->ReadAt(position, length, buffer, &where, &actual);
        if (hr == READ_STATUS_NOT_YET) {
            Sleep(kNotYetRetryMs);
            continue;
        }
        // Some codes that do not count as FAILED also end the read without data: the value 1, and
        // codes whose low byte is READ_STATUS_ENDED.
        if (FAILED(hr) || hr == 1 || (hr & 0xFF) == READ_STATUS_ENDED) return E_FAIL;
        *positionOut = where;
        *bytesOut = static_cast<LONG>(std::min<DWORD>(actual, static_cast<DWORD>(length)));
        return hr;
    }
}

HRESULT CReaderHolder::Total(LONGLONG* total) {
    CheckPointer(total, E_POINTER);
    *total = 0;
    if (!m_pMediaReader) return Length(total);
    CAutoLock lock(&m_lock);
    return m_pMediaReader->GetTotal(total);
}

// Flushes are not taken under the holder's lock: they must reach a reader
// whose SyncRead holds that lock and waits.
HRESULT CReaderHolder::BeginFlush() { return m_pReader ? m_pReader->BeginFlush() : E_FAIL; }

HRESULT CReaderHolder::EndFlush() { return m_pReader ? m_pReader->EndFlush() : E_FAIL; }

void CReaderHolder::CleanupCancelled() {
    if (!m_pReader) return;
    for (;;) {
        IMediaSample* sample = nullptr;
        DWORD_PTR user = 0;
        HRESULT hr = m_pReader->WaitForNext(0, &sample, &user);
        // Released before the result is looked at, so a request that comes back with an error does
        // not keep its buffer. The timeout of 0 means the loop does not wait for requests still in
        // progress.
        if (sample) sample->Release();
        if (!sample || FAILED(hr)) break;
    }
}

}  // namespace demux
