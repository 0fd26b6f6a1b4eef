// The stream-job source's output pin.
#include "url_output_pin.h"

#include "url_reader.h"

using streamjob::MapSyncReadCode;

// Hands reads to the shared pin and translates the codes of the four synchronous ones through
// MapSyncReadCode. Connecting and disconnecting also drive the reader's buffering monitor. Header
// queries go straight to the job's stream.
CVqUrlOutputPin::CVqUrlOutputPin(CVqUrlReader* filter, CCritSec* lock, HRESULT* phr,
                                 streamjob::CVqUrlStream* stream)
    : CAsyncStreamPin(NAME("CVqUrlOutputPin"), filter, lock, phr, stream, u"Output"),
      m_pReader(filter),
      m_pJobStream(stream) {}

STDMETHODIMP CVqUrlOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // Refused before the base class can answer.
    if (riid == IID_ISrcReaderEx) {
        CheckPointer(ppv, E_POINTER);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return CAsyncStreamPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CVqUrlOutputPin::Connect(IPin* pin, const AM_MEDIA_TYPE* type) {
    HRESULT hr = CAsyncStreamPin::Connect(pin, type);
    // Called after the base call has returned, because the reader takes m_graphLock, which ranks
    // before the filter lock.
    m_pReader->OnOutputConnected(pin);
    return hr;
}

STDMETHODIMP CVqUrlOutputPin::Disconnect() {
    // Joins the monitor and drops the splitter's time interface before the connection is broken.
    m_pReader->StopBufferMonitor();
    return CAsyncStreamPin::Disconnect();
}

STDMETHODIMP CVqUrlOutputPin::SyncReadAligned(IMediaSample* sample) {
    return MapSyncReadCode(CAsyncStreamPin::SyncReadAligned(sample));
}

STDMETHODIMP CVqUrlOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    return MapSyncReadCode(CAsyncStreamPin::SyncRead(position, length, buffer));
}

STDMETHODIMP CVqUrlOutputPin::ReadAt(LONGLONG position, LONG length, BYTE* buffer,
                                     LONGLONG* positionOut, DWORD* actual) {
    return MapSyncReadCode(CAsyncStreamPin::ReadAt(position, length, buffer, positionOut, actual));
}

STDMETHODIMP CVqUrlOutputPin::ReadAtEx(LONGLONG position, LONG length, BYTE* buffer,
                                       LONGLONG* positionOut, DWORD* actual) {
    return MapSyncReadCode(
        CAsyncStreamPin::ReadAtEx(position, length, buffer, positionOut, actual));
}

// The arguments change roles with type, which is itself a number passed as a pointer. For a size
// query, pointer carries a number; for a copy, pointer is the destination and value carries the
// number.
STDMETHODIMP CVqUrlOutputPin::GetMediaHeader(void* type, void* value, void* pointer) {
    switch (reinterpret_cast<INT_PTR>(type)) {
        case MEDIA_HEADER_SIZE:
            return m_pJobStream->GetMediaHeader(nullptr, reinterpret_cast<INT_PTR>(pointer));
        case MEDIA_HEADER_COPY:
            return m_pJobStream->GetMediaHeader(pointer, reinterpret_cast<INT_PTR>(value));
        default:
            return E_NOTIMPL;
    }
}
