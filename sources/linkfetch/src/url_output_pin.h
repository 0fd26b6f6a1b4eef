// The output pin of the stream-job source: the shared reader pin over the
// filter's stream, with the library's read codes mapped on synchronous reads.
#pragma once

#include "sourcecommon/async_stream_pin.h"
#include "sourcecommon/stream_job.h"

class CVqUrlReader;

class CVqUrlOutputPin : public CAsyncStreamPin {
public:
    CVqUrlOutputPin(CVqUrlReader* filter, CCritSec* lock, HRESULT* phr,
                    streamjob::CVqUrlStream* stream);

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Connect(IPin* pin, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Disconnect() override;

    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override;
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    STDMETHODIMP ReadAt(LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut,
                        DWORD* actual) override;
    STDMETHODIMP ReadAtEx(LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut,
                          DWORD* actual) override;
    STDMETHODIMP GetDuration(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaHeader(void* type, void* value, void* pointer) override;

private:
    CVqUrlReader* m_pReader;
    streamjob::CVqUrlStream* m_pJobStream;
};

// Kinds of IVQMediaReader::GetMediaHeader.
enum MediaHeaderQuery : INT_PTR { MEDIA_HEADER_SIZE = 1, MEDIA_HEADER_COPY = 2 };
