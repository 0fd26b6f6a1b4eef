// Transform filters: one input pin, one output pin, each input sample made
// into one output sample by the derived class.
#pragma once

#include "baseclasses/amfilter.h"

// Passes each sample from the input pin to the filter and on to the output pin. The input pin's
// Receive leads to the filter's Receive, which gets an output buffer from InitializeOutputSample,
// has Transform fill it and delivers it through m_pOutput. Both pins keep a pointer back to the
// filter and put connection and media type questions to its virtual methods, so a derived class
// rarely needs pins of its own. End of stream, flushes and new segments take the same route
// downstream.
class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
    friend class CTransformFilter;

public:
    CTransformInputPin(CObjectName name, CTransformFilter* pTransformFilter, HRESULT* phr,
                       LPCWSTR pName);

    STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(u"In", Id); }
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT CheckMediaType(const CMediaType* mtIn) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // Points into the pin and is not a copy, so the next sample received overwrites what it shows.
    AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

protected:
    CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
    friend class CTransformFilter;

public:
    CTransformOutputPin(CObjectName name, CTransformFilter* pTransformFilter, HRESULT* phr,
                        LPCWSTR pName);
    ~CTransformOutputPin() override;

    // IMediaSeeking and IMediaPosition come from a seeking pass-through bound
    // to the input pin, made through the component manager on first request.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(u"Out", Id); }
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT CheckMediaType(const CMediaType* mtOut) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

    // Null until a seeking interface is first asked for, then kept for later requests.
    IUnknown* m_pPosition;

protected:
    CTransformFilter* m_pTransformFilter;
};

class CTransformFilter : public CBaseFilter {
    friend class CTransformInputPin;
    friend class CTransformOutputPin;

public:
    CTransformFilter(CObjectName name, LPUNKNOWN pUnk, REFCLSID clsid);
    ~CTransformFilter() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    // The names accepted here have to agree with the "In" and "Out" that the pins' QueryId methods
    // give, or a saved graph cannot find its pins again.
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // What a derived class supplies.
    virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);
    virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
    // Judges the two types as a pair, whereas CheckInputType sees the input type before any output
    // type is known.
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) = 0;
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;

    // What it may override.
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }
    // S_FALSE means the message was not handled here, so the output pin's Notify passes it
    // upstream. Return S_OK from an override that deals with it.
    virtual HRESULT AlterQuality(Quality) { return S_FALSE; }
    virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
    virtual HRESULT CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
    virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }
    virtual HRESULT CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }
    virtual HRESULT Receive(IMediaSample* pSample);
    // On success the caller owns a reference to the output sample and must release it.
    HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    BOOL m_bEOSDelivered;
    // Remembers a dropped output sample so that the next one delivered can be marked as a
    // discontinuity.
    BOOL m_bSampleSkipped;
    BOOL m_bQualityChanged;
    CCritSec m_csFilter;   // the filter's lock
    // When both locks are needed, take m_csFilter first. Stop holds the filter lock while it waits
    // for a running Receive to leave, so a streaming thread that asked for m_csFilter while
    // holding this one could deadlock.
    CCritSec m_csReceive;  // held while a sample is received
    CTransformInputPin* m_pInput;
    CTransformOutputPin* m_pOutput;
};
