// The byte-stream side of a source-splitter's output pin: a "TS" or "PS"
// pin offers IAsyncReader, and the downstream demultiplexer reads the
// filter's byte ring by position through it.
#pragma once

#include <atomic>

#include "baseclasses/amfilter.h"

namespace demux::packet {

// The ring behind the reader; the filter implements it.
class IPacketByteSource {
public:
    // S_OK, E_FAIL, or the ring's own statuses (4 not there yet, 5 ended,
    // (n << 8) | 5 short at the end).
    virtual HRESULT ReadBytes(LONGLONG position, LONG length, BYTE* buffer) = 0;
    // Offsets, totals and the end flag back to the start.
    virtual void ResetBytes() = 0;

protected:
    ~IPacketByteSource() = default;
};

// Its IUnknown is the pin's.
class CPinAsyncReader final : public IAsyncReader {
public:
    CPinAsyncReader(IPin* pin, IPacketByteSource* source) : m_pPin(pin), m_pSource(source) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return m_pPin->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pPin->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pPin->Release(); }

    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                  IMemAllocator** ppActual) override;
    STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_FAIL; }
    STDMETHODIMP WaitForNext(DWORD, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_FAIL; }
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    bool Flushing() const { return m_bFlushing; }

private:
    IPin* m_pPin;
    IPacketByteSource* m_pSource;
    std::atomic<bool> m_bFlushing{false};
};

}  // namespace demux::packet
