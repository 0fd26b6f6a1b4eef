// Filters, pins and their enumerators.
#pragma once

#include <atomic>

#include "baseclasses/combase.h"
#include "baseclasses/mtype.h"
#include "baseclasses/wxlist.h"
#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"
#include "interfaces/ravoversion.h"

// Supplies the common half of a DirectShow filter: state and graph membership in the filter,
// connection and format agreement in the pins, and sample transport in the output and input pins.
// A derived filter lists its pins through GetPinCount and GetPin; derived pins accept types in
// CheckMediaType, and output pins size buffers in DecideBufferSize. Connecting first settles a
// media type, then an allocator, after which samples flow from Deliver into the peer's Receive.
// Version counters tell the enumerators when pins or types have changed. The lock is handed in as
// a pointer, so filter and pins can share one.
class CBasePin;
class CEnumPins;
class CEnumMediaTypes;

class CBaseFilter : public CUnknown, public IBaseFilter, public IRavoVersion {
    // CBasePin::IsStopped reads m_State directly, which needs this friendship.
    friend class CBasePin;
    friend class CEnumPins;

public:
    CBaseFilter(CObjectName name, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(CObjectName name, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;
    // IMediaFilter
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
    STDMETHODIMP Stop() override;
    // Paused is already an active state: data starts flowing here, and Run later adds the start
    // time.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // A null pGraph means the filter is leaving the graph, after which the stored graph pointers
    // must no longer be used.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;
    // IRavoVersion
    STDMETHODIMP GetVersion(DWORD* pVersion) override;

    // Stream time is the clock's time minus the start passed to Run, in units of 100 ns. With a
    // start of 50000000 and the clock at 70000000 it is 20000000, or two seconds. It needs a
    // clock, so it fails without one.
    virtual HRESULT StreamTime(REFERENCE_TIME* rtStream);
    virtual LONG GetPinVersion();
    virtual int GetPinCount() = 0;
    // Takes n from 0 to GetPinCount() - 1. A caller that keeps the pin must add its own reference.
    virtual CBasePin* GetPin(int n) = 0;  // not referenced
    virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

    // Has to be called whenever the set of pins changes; otherwise open enumerators go on with
    // their old count and position.
    void IncrementPinVersion();
    // True for both paused and running. It takes the filter lock, unlike IsStopped, so a streaming
    // thread must not call it while the lock's holder waits for that thread.
    BOOL IsActive() {
        CAutoLock lock(m_pLock);
        return m_State != State_Stopped;
    }
    BOOL IsStopped() { return m_State == State_Stopped; }
    // Hands out the stored pointer without a reference; it is null outside a graph.
    IFilterGraph* GetFilterGraph() { return m_pGraph; }
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
    // Asks the graph to reconnect a pin (with the type when given).
    HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);

protected:
    std::atomic<FILTER_STATE> m_State;  // read by streaming threads without the lock
    IReferenceClock* m_pClock;          // referenced
    REFERENCE_TIME m_tStart;
    CLSID m_clsid;
    // Not created here but passed to the constructor, so its owner must outlive the filter.
    CCritSec* m_pLock;
    WCHAR* m_pName;
    // The graph holds references to its filters, so a reference back would form a cycle and
    // neither would be destroyed.
    IFilterGraph* m_pGraph;    // not referenced
    IMediaEventSink* m_pSink;  // not referenced
    RavoSyncHandle* m_PinVersion;
};

class CEnumPins : public IEnumPins {
public:
    // A non-null pEnumPins makes the new enumerator continue from that one's position, as Clone
    // needs; null starts at the first pin.
    CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
    virtual ~CEnumPins();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // pcFetched may be null only when one pin is requested. Fewer pins than asked for gives
    // S_FALSE, and each returned pin is for the caller to release.
    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

    // The constructor can't return an error, so a missing count handle marks failure. Whoever
    // creates an enumerator must check this before handing it out.
    bool IsValid() const { return m_cRef != nullptr; }

private:
    // Tests for any difference and not for a larger value, so it keeps working if the counter
    // wraps.
    BOOL AreWeOutOfSync() { return m_pFilter->GetPinVersion() != m_Version; }
    void Refresh();

    int m_Position;
    int m_PinCount;
    // Keeps the filter alive for as long as a client holds the enumerator.
    CBaseFilter* m_pFilter;  // referenced
    LONG m_Version;
    RavoSyncHandle* m_cRef;
    // Once the pin set has changed, a position alone can't tell which pins the client already had;
    // remembering them lets a refreshed enumeration skip those.
    CGenericList<CBasePin> m_PinCache;
};

class CEnumMediaTypes : public IEnumMediaTypes {
public:
    CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
    virtual ~CEnumMediaTypes();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

    bool IsValid() const { return m_cRef != nullptr; }

private:
    // Defined out of line because CBasePin is still incomplete at this point; the pin enumerator
    // can do its check inline.
    BOOL AreWeOutOfSync();

    ULONG m_Position;
    CBasePin* m_pPin;  // referenced
    LONG m_Version;
    RavoSyncHandle* m_cRef;
};

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(CObjectName name, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // A pin lives as long as its filter and counts nothing itself.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
    // Holding a pin has to keep the whole filter alive, as the pin would not survive it.
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;

    virtual LONG GetMediaTypeVersion();
    // Active, Inactive and Run follow the filter's state changes. The defaults accept them, so a
    // pin overrides only those where it has work to do, such as starting a thread.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }
    // Called for each candidate type, including ones that are then dropped, so it should only
    // judge the type. SetMediaType is where the chosen one is stored.
    virtual HRESULT CheckMediaType(const CMediaType*) = 0;
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT BreakConnect() { return S_OK; }
    virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
    // iPosition counts from 0 in order of preference; a non-S_OK answer past the last type ends
    // the enumeration.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    // The output side calls this on the input pin. Refusing the type here makes the connecting pin
    // try its next candidate.
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    // By DirectShow convention this tells the graph that every input pin connects to every output
    // pin.
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    // Left pure although IPin already declares it, because the right action depends on direction:
    // input pins flush, output pins refuse.
    STDMETHODIMP BeginFlush() override = 0;
    STDMETHODIMP EndFlush() override = 0;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    // m_Connected doubles as the connection flag, so it must be cleared on every disconnect and
    // every failed attempt.
    BOOL IsConnected() const { return m_Connected != nullptr; }
    // Returned without a reference, so it stays usable only as long as the connection does.
    IPin* GetConnected() const { return m_Connected; }
    BOOL IsStopped() const { return m_pFilter->m_State == State_Stopped; }
    LPWSTR Name() const { return m_pName; }
    // Refers to the live member, so a later reconnection changes what the caller sees. Copy it to
    // keep a format.
    const CMediaType& CurrentMediaType() const { return m_mt; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    double CurrentRate() const { return m_dRate; }
    BOOL CanReconnectWhenActive() const { return m_bCanReconnectWhenActive; }
    void SetReconnectWhenActive(bool bCanReconnect) { m_bCanReconnectWhenActive = bCanReconnect; }
    void IncrementTypeVersion();
    HRESULT DisconnectInternal();

protected:
    // Tries one complete type. The three steps nest: AgreeMediaType picks the sources of
    // candidates, TryMediaTypes walks one enumerator, and this method makes the attempt for each
    // candidate that fits.
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    // A given pmt acts as a filter and may be partial, so only enumerated types that match its
    // specified fields are attempted.
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);

    WCHAR* m_pName;
    IPin* m_Connected;  // referenced
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    // Atomic because it is set on a streaming thread and read or reset on others.
    std::atomic<bool> m_bRunTimeError;
    bool m_bCanReconnectWhenActive;
    // Decides whether this pin's own types or the peer's are tried first, which matters when both
    // sides accept several formats.
    bool m_bTryMyTypesFirst;
    // A counted pointer would form a cycle, since references to the pin already count on the
    // filter.
    CBaseFilter* m_pFilter;  // not referenced
    // When set through SetSink, quality messages go to this object instead of the usual path
    // upstream.
    IQualityControl* m_pQSink;
    RavoSyncHandle* m_TypeVersion;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart;
    REFERENCE_TIME m_tStop;
    double m_dRate;
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(CObjectName name, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName);

    // The allocator is settled only here, after the type, because buffer sizes depend on the
    // format. A failure undoes the connection.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // The input pin's allocator is tried first, then one made by InitAllocator. The chosen one is
    // announced to the input pin with NotifyAllocator.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
    // Must call SetProperties on pAlloc and check the values it returns, since an allocator may
    // grant less than was asked for.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc,
                                     ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    // The sample stays the caller's to release, whether or not delivery succeeds.
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    // Commits the allocator, without which GetDeliveryBuffer can't succeed; a derived pin should
    // therefore call this before starting its thread.
    HRESULT Active() override;
    // Decommits the allocator, which also frees a thread blocked waiting for a buffer. Call it
    // before waiting for that thread to end.
    HRESULT Inactive() override;

    // Output pins take none of these calls.
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    // This and EndFlush also satisfy the pure declarations in CBasePin, so derived output pins
    // need not define them.
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

protected:
    IMemAllocator* m_pAllocator;  // referenced
    // Obtained from the peer in CheckConnect and dropped in BreakConnect, so it is null while
    // unconnected.
    IMemInputPin* m_pInputPin;    // referenced
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(CObjectName name, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                  LPCWSTR pName);
    ~CBaseInputPin() override;

    // Repeated because IMemInputPin brings in another IUnknown, whose three methods also have to
    // be forwarded to the owner.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    // The output pin has the final say, so this allocator may differ from the one GetAllocator
    // offered. With bReadOnly set, the samples must not be changed in place.
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // Means no special requirements, and the output pin carries on with its own.
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // nSamplesProcessed tells how many samples were accepted before a failure stopped the loop.
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                 LONG* nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    // Arrives on a different thread from Receive and must take effect while a Receive is still in
    // progress. Samples are refused from here until EndFlush.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

    HRESULT BreakConnect() override;
    HRESULT Inactive() override;
    BOOL IsReadOnly() const { return m_bReadOnly; }
    BOOL IsFlushing() const { return m_bFlushing; }
    // Run ahead of each sample: it turns samples away while the pin is disconnected, stopped,
    // flushing or after a run-time error. S_FALSE means flushing, so callers should compare with
    // S_OK.
    virtual HRESULT CheckStreaming();
    HRESULT PassNotify(Quality& q);

protected:
    IMemAllocator* m_pAllocator;  // referenced
    BYTE m_bReadOnly;
    // Atomic because the flush calls and the streaming thread use it at the same time.
    std::atomic<BYTE> m_bFlushing;
    // Overwritten by each Receive, so it describes a sample only until the next one arrives.
    AM_SAMPLE2_PROPERTIES m_SampleProps;  // of the sample being received
};
