// The kit's sink filter: one input pin that checks and counts what arrives.
#pragma once

#include "baseclasses/streams.h"
#include "kit_interfaces.h"

class CKitSink;

// Passes each sample to the base class first, then checks its times and index and updates the
// statistics that the filter reads through Stats.
class CKitSinkPin : public CBaseInputPin {
public:
    CKitSinkPin(CKitSink* pFilter, CCritSec* pLock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    void Stats(KitSinkStats* p);
    // Takes effect at the next GetAllocator call, so set it before connecting the pin.
    void SetOfferAllocator(BOOL offer) { m_offerAllocator = offer; }

private:
    // Not owned: the filter owns this pin and outlives it.
    CKitSink* m_pSink;
    // Guards m_expected too, which Receive and NewSegment change together with the statistics.
    CCritSec m_receiveLock;  // guards m_stats
    KitSinkStats m_stats = {};
    REFERENCE_TIME m_expected = -1;  // start of the next sample, -1 after a segment start
    BOOL m_offerAllocator = TRUE;
};

// Exposes its pin's statistics through a private interface, so tests need no access to the pin
// class.
class CKitSink : public CBaseFilter, public IKitSinkStats {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CKitSink() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return m_pPin ? 1 : 0; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pPin : nullptr; }

    STDMETHODIMP GetStats(KitSinkStats* pStats) override;
    STDMETHODIMP SetOfferAllocator(BOOL offer) override;

private:
    CKitSink(LPUNKNOWN pUnk, HRESULT* phr);

    // Filter lock, shared with the base class and the pin; separate from the pin's receive lock.
    CCritSec m_lock;
    CKitSinkPin* m_pPin = nullptr;
};
