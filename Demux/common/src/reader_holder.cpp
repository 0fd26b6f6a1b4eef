#include "demux/reader_holder.h"

namespace demux {

CReaderHolder::CReaderHolder(IUnknown* pUpstream) : m_pReader(nullptr), m_pUpstream(pUpstream) {
    if (pUpstream &&
        FAILED(pUpstream->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&m_pReader))))
        m_pReader = nullptr;
}

void CReaderHolder::Release() {
    if (--m_cRef != 0) return;
    if (m_pReader) m_pReader->Release();
    m_pReader = nullptr;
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
        if (sample) sample->Release();
        if (!sample || FAILED(hr)) break;
    }
}

}  // namespace demux
