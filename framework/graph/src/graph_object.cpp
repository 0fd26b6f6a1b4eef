// Construction, destruction, the interface map, the operation guard, the
// last-error text and the members the graph answers itself.
#include "graph.h"

namespace {

// Indexed by the RavoGraphOperation value held in m_Operation, so the entries must keep the order
// of that enum. Slot 0 is null because BeginOperation looks up a text only for values above
// GO_None and up to GO_AddSourceFilter. A new operation needs a new entry here and a wider bound
// there.
const WCHAR* const kBusyTexts[] = {
    nullptr,
    u"still Operating Run",
    u"still Operating Pause",
    u"still Operating Stop",
    u"still Operating setPostion",
    u"still Operating setRate",
    u"still Operating Step",
    u"still Operating CancelStep",
    u"still Operating StopWhenReady",
    u"still Operating Connect",
    u"still Operating Render",
    u"still Operating RenderFile",
    u"still Operating AddSourceFilter",
};

// Returns null both when creation fails and when Init fails, so the constructor needs one test per
// queue.
CRavoQueue* NewQueue() {
    CRavoQueue* q = Ravo_CreateQueue();
    if (q && !q->Init(0)) {
        Ravo_FreeQueue(q);
        q = nullptr;
    }
    return q;
}

// Clearing the pointer after the release lets DeInit run twice on the same object without a second
// Release.
void ReleaseAndClear(IUnknown** pp) {
    if (*pp) {
        (*pp)->Release();
        *pp = nullptr;
    }
}

template <class T>
void ReleaseAndClear(T** pp) {
    // The cast treats the T* slot as an IUnknown* slot, so T must be an interface whose pointer
    // equals its IUnknown pointer, as with single inheritance. For an IUnknown** argument overload
    // resolution prefers the plain function, so this call does not recurse.
    ReleaseAndClear(reinterpret_cast<IUnknown**>(pp));
}

}  // namespace

// A failed construction still returns the object, with the failure in *phr, so callers must look
// at *phr and not only at the pointer.
CUnknown* CRavoGraph::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr) {
    if (!phr) return nullptr;
    CRavoGraph* graph = new (std::nothrow) CRavoGraph(pUnkOuter, phr);
    if (!graph) *phr = E_OUTOFMEMORY;
    return graph;
}

CRavoGraph::CRavoGraph(LPUNKNOWN pUnkOuter, HRESULT* phr)
    : CUnknown(NAME("CRavoGraph"), pUnkOuter, phr) {
    if (phr && FAILED(*phr)) return;
    // The chain stops at the first failure and leaves the later locks uncreated. DeInit copes
    // because it tests each pointer.
    bool ok = Ravo_InitMutex(&m_GraphLock) && Ravo_InitMutex(&m_StateLock) &&
              Ravo_InitMutex(&m_EventLock) && Ravo_InitMutex(&m_TranslateLock) &&
              Ravo_InitMutex(&m_OperationLock) && Ravo_InitMutex(&m_LastErrorLock) &&
              Ravo_InitMutex(&m_LastSampleLock);
    if (ok) {
        m_hEventCount = Ravo_CreateSemaphore(nullptr, 0, 0x7FFFFFFF, nullptr);
        m_hEventArrived = Ravo_CreateEvent(nullptr, FALSE, TRUE, nullptr);
        m_hCompletion = Ravo_CreateEvent(nullptr, FALSE, TRUE, nullptr);
        m_hWorkerWake = Ravo_CreateSemaphore(nullptr, 0, 0x7FFFFFFF, nullptr);
        m_hTranslateDone = Ravo_CreateEvent(nullptr, FALSE, FALSE, nullptr);
        ok = m_hEventCount && m_hEventArrived && m_hCompletion && m_hWorkerWake && m_hTranslateDone;
    }
    // The queues exist before the worker, which may look at them.
    if (ok) {
        m_pFilterList = NewQueue();
        m_pEventQueue = NewQueue();
        m_pEventCancelQueue = NewQueue();
        ok = m_pFilterList && m_pEventQueue && m_pEventCancelQueue;
    }
    if (ok) {
        m_hWorkerThread = Ravo_CreateThread(nullptr, 0, WorkerThreadProc, this, 0, nullptr);
        ok = m_hWorkerThread != nullptr;
    }
    // A failure at any step above is reported as E_OUTOFMEMORY. DeInit leaves m_hWorkerWake alone;
    // the destructor closes that one.
    if (!ok) {
        DeInit();
        if (phr) *phr = E_OUTOFMEMORY;
    }
}

CRavoGraph::~CRavoGraph() {
    // A graph released while not stopped is stopped first, so that the
    // worker is idle and the filters can leave the graph.
    if (m_StateLock && m_TranslateLock) {
        // The state is read under the lock, but Stop is called after the inner block has released
        // it, so Stop is not entered with m_TranslateLock held.
        bool busy;
        {
            RavoScopedMutex hold(&m_TranslateLock);
            busy = m_State != State_Stopped || m_TranslateState != TranslateEnd;
        }
        if (busy) Stop();
    }
    // The connect and render loops test m_bClosing and give up, which lets a running operation
    // reach EndOperation. The wait polls every 5 ms and ends after kRavoCloseWaitMs even if an
    // operation is still marked.
    m_bClosing = 1;
    for (DWORD waited = 0; m_Operation.load() != GO_None && waited < kRavoCloseWaitMs; waited += 5)
        Ravo_Sleep(5);
    // The thread is closed before its semaphore, and both before DeInit frees the queues and
    // locks, the reverse of the order in which the constructor made them.
    if (m_hWorkerThread) {
        Ravo_ReleaseSemaphore(m_hWorkerWake, 1, nullptr);
        Ravo_CloseThread(m_hWorkerThread);
        m_hWorkerThread = nullptr;
    }
    if (m_hWorkerWake) {
        Ravo_CloseSemaphore(m_hWorkerWake);
        m_hWorkerWake = nullptr;
    }
    // DeInit returns 0 only when the filters could not be removed, and at that point it has freed
    // nothing itself, so the whole teardown can be repeated.
    if (!DeInit()) {
        // Still not stopped (a filter refused to stop): the filters are let
        // go without the graph's bookkeeping rather than kept forever.
        m_State = State_Stopped;
        DeInit();
    }
}

BOOL CRavoGraph::DeInit() {
    // Filters go first, while the list and the locks still exist. Only VFW_E_WRONG_STATE stops the
    // teardown; other failures are passed over.
    if (m_pFilterList && RemoveAllFilters() == VFW_E_WRONG_STATE) return 0;
    if (m_pFilterList) {
        Ravo_FreeQueue(m_pFilterList);
        m_pFilterList = nullptr;
    }
    // Entries still queued are heap blocks stored as integers, so each is freed before its queue
    // goes. A zero from Pop ends the loop.
    for (CRavoQueue** q : {&m_pEventQueue, &m_pEventCancelQueue}) {
        if (*q) {
            while (uintptr_t v = (*q)->Pop()) Ravo_Free(reinterpret_cast<void*>(v));
            Ravo_FreeQueue(*q);
            *q = nullptr;
        }
    }
    ReleaseAndClear(&m_pClock);
    ReleaseAndClear(&m_pSeeking);
    ReleaseAndClear(&m_pPosition);
    ReleaseAndClear(&m_pStepFilter);
    // The locks go after the queues and the filter list, so nothing below this point may call a
    // member that takes one of them.
    for (RavoSyncHandle** m : {&m_GraphLock, &m_StateLock, &m_EventLock, &m_TranslateLock,
                               &m_OperationLock, &m_LastErrorLock, &m_LastSampleLock}) {
        if (*m) {
            Ravo_DeleteMutex(m);
            *m = nullptr;
        }
    }
    for (RavoSyncHandle** h :
         {&m_hEventCount, &m_hTranslateDone, &m_hEventArrived, &m_hCompletion}) {
        if (*h) {
            Ravo_CloseHandle(*h);
            *h = nullptr;
        }
    }
    ReleaseAndClear(&m_pRendererQuality);
    return 1;
}

STDMETHODIMP CRavoGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // Each cast selects the base that carries the requested interface's function table. One base
    // can answer two IDs where its interface derives from the other, as IMediaEventEx does from
    // IMediaEvent.
    IUnknown* part = nullptr;
    if (riid == IID_IMediaControl)
        part = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaPosition)
        part = static_cast<IMediaPosition*>(this);
    else if (riid == IID_IMediaSeeking)
        part = static_cast<IMediaSeeking*>(this);
    else if (riid == IID_IMediaEventEx || riid == IID_IMediaEvent)
        part = static_cast<IMediaEventEx*>(this);
    // The graph's own builder and persist identities are answered here, not
    // by whichever filter happens to answer them.
    else if (riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
        part = static_cast<IGraphBuilder*>(this);
    else if (riid == IID_IRavoGraphBuilderEx)
        part = static_cast<IRavoGraphBuilderEx*>(this);
    else if (riid == IID_IMediaEventSink)
        part = static_cast<IMediaEventSink*>(this);
    else if (riid == IID_IMediaFilter || riid == IID_IPersist)
        part = static_cast<IMediaFilter*>(this);
    else if (riid == IID_IAMGraphStreams)
        part = static_cast<IAMGraphStreams*>(this);
    else if (riid == IID_IRavoSaveGraph)
        part = static_cast<IRavoSaveGraph*>(this);
    else if (riid == IID_IBasicAudio)
        part = static_cast<IBasicAudio*>(this);
    else if (riid == IID_IBasicVideo2 || riid == IID_IBasicVideo)
        part = static_cast<IBasicVideo2*>(this);
    else if (riid == IID_IVideoWindow)
        part = static_cast<IVideoWindow*>(this);
    else if (riid == IID_IRavoLastError)
        part = static_cast<IRavoLastError*>(this);
    else if (riid == IID_IVideoFrameStep)
        part = static_cast<IVideoFrameStep*>(this);
    else if (riid == IID_IRavoLastSample)
        part = static_cast<IRavoLastSample*>(this);
    if (part) return GetInterface(part, ppv);
    // COM identity requires the same pointer for each IUnknown query, so this goes to the base
    // class and is never passed on to FindInterface.
    if (riid == IID_IUnknown) return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    return FindInterface(riid, ppv);
}

// Text beyond 1023 characters is cut, and the last slot is set to zero because a full copy may
// leave no terminator. BeginOperation calls this with m_OperationLock held, so code holding
// m_LastErrorLock must not go on to take m_OperationLock.
void CRavoGraph::SetErrorText(const WCHAR* text) {
    RavoScopedMutex hold(&m_LastErrorLock);
    Ravo_StrncpyW(m_LastError, text, 1023);
    m_LastError[1023] = 0;
}

// Test and set happen under one lock, so two callers cannot both find GO_None. There is no
// waiting: a busy graph refuses at once. Each S_OK must be paired with EndOperation, or later
// operations keep getting VFW_E_WRONG_STATE.
HRESULT CRavoGraph::BeginOperation(RavoGraphOperation op) {
    RavoScopedMutex hold(&m_OperationLock);
    LONG current = m_Operation.load();
    if (current != GO_None) {
        if (current > GO_None && current <= GO_AddSourceFilter) SetErrorText(kBusyTexts[current]);
        return VFW_E_WRONG_STATE;
    }
    m_Operation = op;
    return S_OK;
}

// Stop waits up to 5000 ms, in 10 ms steps, for a position, rate or step operation to end. Another
// operation, such as GO_Run or GO_Connect, is not waited for: its mark is overwritten with
// GO_Stop.
HRESULT CRavoGraph::BeginStopOperation() {
    auto blocking = [this] {
        LONG op = m_Operation.load();
        return op == GO_SetPosition || op == GO_SetRate || op == GO_Step;
    };
    for (DWORD waited = 0; blocking() && waited < 5000; waited += 10) Ravo_Sleep(10);
    // The polling above reads without the lock, so the test is repeated here in case another
    // thread has begun a blocking operation since.
    RavoScopedMutex hold(&m_OperationLock);
    if (blocking()) {
        SetErrorText(kBusyTexts[m_Operation.load()]);
        return VFW_E_WRONG_STATE;
    }
    m_Operation = GO_Stop;
    return S_OK;
}

void CRavoGraph::EndOperation(HRESULT hr, bool recordStepState) {
    // The step state is stored before m_Operation is cleared, so the next operation admitted
    // already finds it. A failed operation leaves the earlier value in place.
    if (recordStepState && SUCCEEDED(hr)) {
        RavoScopedMutex hold(&m_TranslateLock);
        m_StepBeforeState = m_TargetState;
    }
    RavoScopedMutex hold(&m_OperationLock);
    m_Operation = GO_None;
}

STDMETHODIMP CRavoGraph::GetLastError(LPWSTR buffer, DWORD* length) {
    CheckPointer(length, E_POINTER);
    RavoScopedMutex hold(&m_LastErrorLock);
    DWORD n = static_cast<DWORD>(Ravo_StrlenW(m_LastError));
    // Lengths count characters with the terminator: "abc" needs 4, while an empty text reports 0.
    // A null buffer only asks for the size.
    DWORD needed = n ? n + 1 : 0;
    if (!buffer) {
        *length = needed;
        return S_OK;
    }
    // A buffer that is too short is left untouched and the needed length is handed back. On
    // success *length keeps the caller's value.
    if (*length < n + 1) {
        *length = needed;
        return E_OUTOFMEMORY;
    }
    Ravo_Memcpy(buffer, m_LastError, (n + 1) * sizeof(WCHAR));
    return S_OK;
}

// Automation is not offered.
STDMETHODIMP CRavoGraph::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::GetTypeInfo(UINT, DWORD, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::GetIDsOfNames(REFIID, OLECHAR**, UINT, DWORD, DISPID*) {
    return E_NOTIMPL;
}
STDMETHODIMP CRavoGraph::Invoke(DISPID, REFIID, DWORD, WORD, tagDISPPARAMS*, tagVARIANT*,
                                tagEXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}

STDMETHODIMP CRavoGraph::RenderFile(BSTR strFilename) { return RenderFile(strFilename, nullptr); }
STDMETHODIMP CRavoGraph::AddSourceFilter(BSTR, IDispatch**) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::get_FilterCollection(IDispatch**) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::get_RegFilterCollection(IDispatch**) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::SetLogFile(DWORD_PTR) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::Abort() { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::ShouldOperationContinue() { return E_NOTIMPL; }
// This call and SetMaxGraphLatency report success but ignore their argument, so S_OK does not mean
// that anything changed.
STDMETHODIMP CRavoGraph::SyncUsingStreamOffset(BOOL) { return S_OK; }
STDMETHODIMP CRavoGraph::SetMaxGraphLatency(REFERENCE_TIME) { return S_OK; }
STDMETHODIMP CRavoGraph::Run(REFERENCE_TIME) { return E_NOTIMPL; }
STDMETHODIMP CRavoGraph::GetState(DWORD, FILTER_STATE*) { return E_NOTIMPL; }

// An unsupported format gives S_FALSE, which is a success code, so callers must compare with S_OK
// rather than use SUCCEEDED.
STDMETHODIMP CRavoGraph::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
STDMETHODIMP CRavoGraph::IsUsingTimeFormat(const GUID* pFormat) {
    return IsFormatSupported(pFormat);
}
STDMETHODIMP CRavoGraph::QueryPreferredFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}
STDMETHODIMP CRavoGraph::GetTimeFormat(GUID* pFormat) { return QueryPreferredFormat(pFormat); }
STDMETHODIMP CRavoGraph::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    RavoScopedMutex hold(&m_StateLock);
    // The state is checked before the format, so even the supported format is refused unless the
    // graph is stopped.
    if (m_State != State_Stopped) return VFW_E_WRONG_STATE;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}
STDMETHODIMP CRavoGraph::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) {
    return E_NOTIMPL;
}
STDMETHODIMP CRavoGraph::GetPreroll(LONGLONG*) { return E_NOTIMPL; }
// With both flags false this is a plain query: it takes no frame step and adds nothing to
// m_SampleConsumed.
STDMETHODIMP CRavoGraph::GetCurrentPosition(LONGLONG* pCurrent) {
    return GetCurrentPos(pCurrent, false, false);
}

STDMETHODIMP CRavoGraph::GetClassID(CLSID* pClassID) {
    CheckPointer(pClassID, E_POINTER);
    *pClassID = CLSID_RavoFilterGraph;
    return S_OK;
}

STDMETHODIMP CRavoGraph::SetSyncSource(IReferenceClock* pClock) {
    // The clock members take m_StateLock before m_GraphLock; keep that order wherever both are
    // held.
    RavoScopedMutex state(&m_StateLock);
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    RavoScopedMutex graph(&m_GraphLock);
    // The new clock is referenced before the old one is released, so setting the current clock
    // again cannot destroy it. Null is accepted and leaves the graph without a clock, after which
    // GetCurrentPos answers E_NOTIMPL.
    if (pClock) pClock->AddRef();
    ReleaseAndClear(&m_pClock);
    m_pClock = pClock;
    m_bUseDefaultClock = 0;
    return S_OK;
}

STDMETHODIMP CRavoGraph::GetSyncSource(IReferenceClock** pClock) {
    CheckPointer(pClock, E_POINTER);
    RavoScopedMutex state(&m_StateLock);
    RavoScopedMutex graph(&m_GraphLock);
    *pClock = m_pClock;
    // The caller owns the added reference. Without a clock the result is null and still S_OK.
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CRavoGraph::SetDefaultSyncSource() {
    RavoScopedMutex state(&m_StateLock);
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    RavoScopedMutex graph(&m_GraphLock);
    // Only a clock chosen through SetSyncSource is dropped; a default clock already in place
    // stays.
    if (!m_bUseDefaultClock) ReleaseAndClear(&m_pClock);
    m_bUseDefaultClock = 1;
    return S_OK;
}

HRESULT CRavoGraph::CreateComponent(REFCLSID clsid, LPCWSTR displayName, LPUNKNOWN outer,
                                    DWORD context, REFIID riid, void** ppv) {
    IRavoledger* manager = RavoGetComManager();
    // Without a component manager creation fails with E_NOINTERFACE before the class is looked at.
    if (!manager) return E_NOINTERFACE;
    return manager->CreateInstance(clsid, displayName, outer, context, riid, ppv);
}
