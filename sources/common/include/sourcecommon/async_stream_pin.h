// An output pin that serves one IAsyncStream downstream through IAsyncReader,
// ISrcReaderEx and IVQMediaReader. It never interprets the bytes.
#pragma once

#include "baseclasses/amfilter.h"
#include "sourcecommon/async_stream.h"
#include "sourcecommon/request_queue.h"

// Data leaves the pin by two paths. Request and WaitForNext go through the queue and its worker
// thread, while the synchronous and positional reads call the stream directly on the caller's
// thread.
class CAsyncStreamPin : public IVQMediaReader, public ISrcReaderEx, public CBasePin {
public:
    CAsyncStreamPin(CObjectName name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                    IAsyncStream* stream, LPCWSTR pinName);
    ~CAsyncStreamPin() override;

    // The interface bases each bring an IUnknown; this gives them one shared set of
    // QueryInterface, AddRef and Release.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The pin keeps no stream pointer of its own, so queued and direct reads start from the same
    // one. It may be null: the reading methods then answer E_UNEXPECTED.
    IAsyncStream* Stream() const { return m_queue.Stream(); }
    // The pointer is stored without a lock, so call this while no other thread is using the pin's
    // stream.
    void SetStream(IAsyncStream* stream) { m_queue.SetStream(stream); }

    // CBasePin
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    // To DirectShow E_NOTIMPL is a valid answer here: it means that each input pin connects to
    // each output pin.
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }

    // IAsyncReader / ISrcReaderEx (BeginFlush and EndFlush serve IPin too)
    STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                  IMemAllocator** actual) override;
    STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override;
    STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override;
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP SetReaderOption(int code, int* value) override;
    STDMETHODIMP ReadAtDirect(BYTE* buffer, LONGLONG position, LONG length, LONG* actual,
                              int flag) override;

    // IVQMediaReader
    STDMETHODIMP ReadAt(LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut,
                        DWORD* actual) override;
    STDMETHODIMP ReadAtEx(LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut,
                          DWORD* actual) override;
    STDMETHODIMP GetAvailable(LONGLONG* first, LONGLONG* available) override;
    STDMETHODIMP GetTotal(LONGLONG* total) override;
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    // The methods from here to GetMediaHeader leave their arguments untouched, so a caller finds
    // no results in them.
    STDMETHODIMP Reserved1(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2(void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3(void*, void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4(void*, void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaHeader(void*, void*, void*) override { return E_NOTIMPL; }

private:
    // Byte position, length (clipped to the stream's end) and buffer of a sample.
    HRESULT SampleRequest(IMediaSample* sample, LONGLONG* position, LONG* length, BYTE** buffer);
    // IVQMediaReader's ReadAt (ex false) and ReadAtEx (ex true).
    HRESULT PositionalRead(bool ex, LONGLONG position, LONG length, BYTE* buffer,
                           LONGLONG* positionOut, DWORD* actual);
    // Offers props to the allocator and refuses an alignment that does not suit the stream.
    HRESULT TryAllocator(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props);

    CAsyncRequestQueue m_queue;
    // Tells whether a reader interface was asked for since the last CheckConnect or BreakConnect.
    // CompleteConnect decides by it.
    BOOL m_bQueriedForAsyncReader = FALSE;
};
