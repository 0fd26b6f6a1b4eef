// Pins of the mock filter: plain connection bookkeeping, no media.
#pragma once

#include "mock_filter.h"

// A pin lives exactly as long as its filter and shares its reference count, so holding a pin holds
// the filter. Two connected pins therefore hold each other's filters until both are disconnected.
class MockPin final : public IPin {
public:
    MockPin(MockFilter* filter, PIN_DIRECTION dir, const WCHAR* name);
    ~MockPin();

    // Answers for the pin itself, not for the filter; IMediaSeeking is offered only after
    // SetSeeking was given an object.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_filter->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_filter->Release(); }

    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    // Accepts every media type, so a refusal has to come from the other pin.
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // A pin answering IMediaSeeking for pass-through tests (not referenced).
    void SetSeeking(IMediaSeeking* seeking) { m_seeking = seeking; }
    // Not referenced: use it for comparing, or while the connection is known to last. ConnectedTo
    // hands out a counted pointer.
    IPin* Peer();

private:
    MockFilter* m_filter;  // owns the pin
    PIN_DIRECTION m_dir;
    WCHAR m_name[MAX_PIN_NAME] = {};
    std::mutex m_lock;
    IPin* m_peer = nullptr;  // referenced
    IMediaSeeking* m_seeking = nullptr;
};
