// The filter graph manager.
//
// Lock order (outermost first; a thread holding one lock only ever takes
// locks further down this list):
//   m_OperationLock -> m_StateLock -> m_GraphLock -> m_TranslateLock
//     -> m_EventLock -> m_LastSampleLock -> m_LastErrorLock
// Filters' Run, Pause, Stop and GetState are called without m_GraphLock, so
// a streaming thread that reports an event (which takes m_GraphLock) while a
// filter waits for it cannot deadlock against the caller. The end-of-stream
// merge leaves m_GraphLock before it drives a finished frame step.
#pragma once

#include <atomic>

#include "baseclasses/combase.h"
#include "dshow/dshow.h"
#include "interfaces/ravoengine.h"
#include "ravobase/ravobase.h"
#include "ravobase/scoped_mutex.h"

// What kind of renderer a filter of the graph is (set by the analysis).
enum RavoRendererKind : LONG {
    RK_None = 0,
    RK_Video = 1,   // answers IVideoWindow
    RK_Writer = 3,  // answers IFileSinkFilter or IFileSinkFilter2
    RK_Other = 4,
};

// One filter of the graph, kept in the order of adding.
struct RavoFilterEntry {
    IBaseFilter* filter;  // one reference
    LONG connectedInputs;
    LONG connectedOutputs;
    LONG inputs;
    LONG outputs;
    RavoRendererKind rendererKind;
    LONG source;
    LONG reserved;
    LONG endOfStream;
    DWORD level;  // 1 renderers, +1 per step upstream, 0 not driven
    LONG createdByGraph;
    WCHAR* name;  // new[]; null when none was given
};

enum RavoGraphOperation : LONG {
    GO_None = 0,
    GO_Run,
    GO_Pause,
    GO_Stop,
    GO_SetPosition,
    GO_SetRate,
    GO_Step,
    GO_CancelStep,
    GO_StopWhenReady,
    GO_Connect,
    GO_Render,
    GO_RenderFile,
    GO_AddSourceFilter,
};

enum RavoTranslateState : LONG { TranslateStart = 0, TranslatePending = 1, TranslateEnd = 2 };

class CRavoGraph : public CUnknown,
                   public IMediaControl,
                   public IMediaPosition,
                   public IMediaSeeking,
                   public IMediaEventEx,
                   public IGraphBuilder,
                   public IRavoGraphBuilderEx,
                   public IMediaEventSink,
                   public IMediaFilter,
                   public IAMGraphStreams,
                   public IRavoSaveGraph,
                   public IBasicAudio,
                   public IBasicVideo2,
                   public IVideoWindow,
                   public IRavoLastError,
                   public IVideoFrameStep,
                   public IRavoLastSample {
    friend class CRavoEnumFilters;

public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr);
    CRavoGraph(LPUNKNOWN pUnkOuter, HRESULT* phr);
    ~CRavoGraph() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    virtual HRESULT GetCurrentPos(REFERENCE_TIME* current, bool stepSync, bool commit);

    // IDispatch of the dual interfaces: no automation.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, DWORD lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, OLECHAR** rgszNames, UINT cNames, DWORD lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, DWORD lcid, WORD wFlags,
                        tagDISPPARAMS* pDispParams, tagVARIANT* pVarResult,
                        tagEXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IMediaControl (Pause and Stop serve IMediaFilter as well)
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
    STDMETHODIMP RenderFile(BSTR strFilename) override;
    STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
    STDMETHODIMP get_FilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP get_RegFilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP StopWhenReady() override;

    // IMediaPosition
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double* pdRate) override;
    STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // IMediaEventEx
    STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
    STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                          LONG msTimeout) override;
    STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
    STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;

    // IGraphBuilder
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;
    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
    STDMETHODIMP Render(IPin* ppinOut) override;
    STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                 IBaseFilter** ppFilter) override;
    STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;

    // IRavoGraphBuilderEx
    STDMETHODIMP RenderFileEx(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP AddSourceFilterEx(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt, LPCWSTR filterName,
                                   IBaseFilter** ppFilter) override;

    // IMediaEventSink
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IMediaFilter (Stop and Pause above)
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IAMGraphStreams
    STDMETHODIMP FindUpstreamInterface(IPin* pPin, REFIID riid, void** ppvInterface,
                                       DWORD dwFlags) override;
    STDMETHODIMP SyncUsingStreamOffset(BOOL bUseStreamOffset) override;
    STDMETHODIMP SetMaxGraphLatency(REFERENCE_TIME rtMaxGraphLatency) override;

    // IRavoSaveGraph
    STDMETHODIMP SaveGraph(LPCWSTR path) override;

    // IBasicAudio
    STDMETHODIMP put_Volume(LONG lVolume) override;
    STDMETHODIMP get_Volume(LONG* plVolume) override;
    STDMETHODIMP put_Balance(LONG lBalance) override;
    STDMETHODIMP get_Balance(LONG* plBalance) override;

    // IBasicVideo2
    STDMETHODIMP get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) override;
    STDMETHODIMP get_BitRate(LONG* pBitRate) override;
    STDMETHODIMP get_BitErrorRate(LONG* pBitErrorRate) override;
    STDMETHODIMP get_VideoWidth(LONG* pVideoWidth) override;
    STDMETHODIMP get_VideoHeight(LONG* pVideoHeight) override;
    STDMETHODIMP put_SourceLeft(LONG SourceLeft) override;
    STDMETHODIMP get_SourceLeft(LONG* pSourceLeft) override;
    STDMETHODIMP put_SourceWidth(LONG SourceWidth) override;
    STDMETHODIMP get_SourceWidth(LONG* pSourceWidth) override;
    STDMETHODIMP put_SourceTop(LONG SourceTop) override;
    STDMETHODIMP get_SourceTop(LONG* pSourceTop) override;
    STDMETHODIMP put_SourceHeight(LONG SourceHeight) override;
    STDMETHODIMP get_SourceHeight(LONG* pSourceHeight) override;
    STDMETHODIMP put_DestinationLeft(LONG DestinationLeft) override;
    STDMETHODIMP get_DestinationLeft(LONG* pDestinationLeft) override;
    STDMETHODIMP put_DestinationWidth(LONG DestinationWidth) override;
    STDMETHODIMP get_DestinationWidth(LONG* pDestinationWidth) override;
    STDMETHODIMP put_DestinationTop(LONG DestinationTop) override;
    STDMETHODIMP get_DestinationTop(LONG* pDestinationTop) override;
    STDMETHODIMP put_DestinationHeight(LONG DestinationHeight) override;
    STDMETHODIMP get_DestinationHeight(LONG* pDestinationHeight) override;
    STDMETHODIMP SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP SetDefaultSourcePosition() override;
    STDMETHODIMP SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth,
                                        LONG* pHeight) override;
    STDMETHODIMP SetDefaultDestinationPosition() override;
    STDMETHODIMP GetVideoSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetVideoPaletteEntries(LONG StartIndex, LONG Entries, LONG* pRetrieved,
                                        LONG* pPalette) override;
    STDMETHODIMP GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override;
    STDMETHODIMP IsUsingDefaultSource() override;
    STDMETHODIMP IsUsingDefaultDestination() override;
    STDMETHODIMP GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) override;

    // IVideoWindow
    STDMETHODIMP put_Caption(BSTR strCaption) override;
    STDMETHODIMP get_Caption(BSTR* strCaption) override;
    STDMETHODIMP put_WindowStyle(LONG WindowStyle) override;
    STDMETHODIMP get_WindowStyle(LONG* WindowStyle) override;
    STDMETHODIMP put_WindowStyleEx(LONG WindowStyleEx) override;
    STDMETHODIMP get_WindowStyleEx(LONG* WindowStyleEx) override;
    STDMETHODIMP put_AutoShow(LONG AutoShow) override;
    STDMETHODIMP get_AutoShow(LONG* AutoShow) override;
    STDMETHODIMP put_WindowState(LONG WindowState) override;
    STDMETHODIMP get_WindowState(LONG* WindowState) override;
    STDMETHODIMP put_BackgroundPalette(LONG BackgroundPalette) override;
    STDMETHODIMP get_BackgroundPalette(LONG* pBackgroundPalette) override;
    STDMETHODIMP put_Visible(LONG Visible) override;
    STDMETHODIMP get_Visible(LONG* pVisible) override;
    STDMETHODIMP put_Left(LONG Left) override;
    STDMETHODIMP get_Left(LONG* pLeft) override;
    STDMETHODIMP put_Width(LONG Width) override;
    STDMETHODIMP get_Width(LONG* pWidth) override;
    STDMETHODIMP put_Top(LONG Top) override;
    STDMETHODIMP get_Top(LONG* pTop) override;
    STDMETHODIMP put_Height(LONG Height) override;
    STDMETHODIMP get_Height(LONG* pHeight) override;
    STDMETHODIMP put_Owner(OAHWND Owner) override;
    STDMETHODIMP get_Owner(OAHWND* Owner) override;
    STDMETHODIMP put_MessageDrain(OAHWND Drain) override;
    STDMETHODIMP get_MessageDrain(OAHWND* Drain) override;
    STDMETHODIMP get_BorderColor(LONG* Color) override;
    STDMETHODIMP put_BorderColor(LONG Color) override;
    STDMETHODIMP get_FullScreenMode(LONG* FullScreenMode) override;
    STDMETHODIMP put_FullScreenMode(LONG FullScreenMode) override;
    STDMETHODIMP SetWindowForeground(LONG Focus) override;
    STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam,
                                    LONG_PTR lParam) override;
    STDMETHODIMP SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP HideCursor(LONG HideCursor) override;
    STDMETHODIMP IsCursorHidden(LONG* CursorHidden) override;

    // IRavoLastError
    STDMETHODIMP GetLastError(LPWSTR buffer, DWORD* length) override;

    // IVideoFrameStep
    STDMETHODIMP Step(DWORD dwFrames, IUnknown* pStepObject) override;
    STDMETHODIMP CanStep(LONG bMultiple, IUnknown* pStepObject) override;
    STDMETHODIMP CancelStep() override;

    // IRavoLastSample
    STDMETHODIMP SetRenderer(IUnknown* renderer) override;
    STDMETHODIMP NewSegment() override;
    STDMETHODIMP SetLastSample(REFERENCE_TIME start, REFERENCE_TIME stop) override;

    CRavoGraph(const CRavoGraph&) = delete;
    CRavoGraph& operator=(const CRavoGraph&) = delete;

private:
    IFilterGraph* AsFilterGraph() { return static_cast<IGraphBuilder*>(this); }
    BOOL DeInit();

    // The operation guard.
    HRESULT BeginOperation(RavoGraphOperation op);
    HRESULT BeginStopOperation();
    void EndOperation(HRESULT hr, bool recordStepState);
    // Formats a text into m_LastError under m_LastErrorLock.
    template <typename... Args>
    void WriteError(const WCHAR* format, Args... args) {
        WCHAR text[1024];
        text[0] = 0;
        Ravo_SafeSprintfW(text, 1024, format, args...);
        SetErrorText(text);
    }
    void SetErrorText(const WCHAR* text);

    // Filter list and connections.
    HRESULT AddFilterEntry(IBaseFilter* pFilter, LPCWSTR pName, RavoFilterEntry** ppEntry,
                           LONG createdByGraph);
    HRESULT RemoveAllFilters();
    RavoFilterEntry* FindEntry(IBaseFilter* pFilter);
    // The connected peer of a pin, both pins' filters in this graph (Disconnect, Reconnect).
    HRESULT PeerInGraph(IPin* ppin, IPin** peer, struct PinFilters* filters);
    HRESULT DisconnectBothEnds(IPin* ppin, IPin* peer);
    RavoFilterEntry* EntryAt(LONG index);
    // The filter of entry index with a reference, its level and name, taken
    // under m_GraphLock so that the caller can call it without the lock.
    bool TakeFilter(LONG index, IBaseFilter** filter, DWORD* level, WCHAR (&name)[128]);
    LONG TargetState();
    HRESULT CountPins(RavoFilterEntry* entry);
    int IsUpstream(IBaseFilter* a, IBaseFilter* b);
    HRESULT AssignUpstreamLevels(RavoFilterEntry* entry);
    HRESULT FindInterface(REFIID riid, void** ppv);
    HRESULT FindForwardTarget(REFIID riid, void** ppv);
    HRESULT CreateComponent(REFCLSID clsid, LPCWSTR displayName, LPUNKNOWN outer, DWORD context,
                            REFIID riid, void** ppv);
    IBaseFilter* CreateFilter(REFCLSID clsid, LPCWSTR displayName);
    static void FilterNameFromDescription(const WCHAR* description, WCHAR** name);

    // Analysis and state changes.
    HRESULT AnalyseGraph();
    HRESULT CheckFilterStates(bool check, FILTER_STATE expected);
    // Calls act(filter, name) on every driven filter, renderers first and then
    // one step upstream at a time, without m_GraphLock; stops at the first
    // failure (written as "<name> Fileter: <verb> failed") or when the graph
    // closes.
    template <class Act>
    HRESULT WalkByLevel(const WCHAR* verb, Act act);
    // Ends the transition, or hands it to the worker when filters are still
    // on their way (m_TranslateLock held).
    void EndTransition(bool done);
    HRESULT RunFilters(int tries);
    HRESULT PauseFilters();
    HRESULT ToRun();
    HRESULT ToPause();
    HRESULT ToStop();
    static DWORD WINAPI WorkerThreadProc(LPVOID param);
    void WorkerLoop();
    HRESULT CancelFrameStep();
    // Step's phases: the step request to the renderers (or the one step
    // object), then running the graph until the step finishes.
    HRESULT SendStep(DWORD frames, IUnknown* stepObject);
    HRESULT RunStep(DWORD frames);
    void ClearEndOfStream();

    // Events.
    HRESULT AddEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    void MergeEndOfStream(LONG_PTR param1, LONG_PTR param2);
    void FinishStep();
    bool IsCancelled(LONG code);

    // Connecting and rendering through other filters.
    HRESULT PinConnectFilter(IPin* out, IBaseFilter* filter);
    HRESULT ConnectThroughGraph(IBaseFilter* filter, IPin* in);
    HRESULT ConnectPin(IPin* out, IPin* in);
    int IsIterativeFilter(IPin* pin, IBaseFilter* filter, const AM_MEDIA_TYPE* reference,
                          LONG* autoCreated, LONG* sameType, LONG* allCreated);
    // ConnectPin's phases: through the graph's own filters (S_FALSE when
    // none took the pin), then through new filters the manager offers.
    HRESULT ConnectViaGraphFilters(IPin* out, IBaseFilter* upstream, IPin* in);
    HRESULT ConnectViaNewFilters(IPin* out, IBaseFilter* upstream, IPin* in);
    bool ConnectViaCandidate(IPin* out, IBaseFilter* upstream, IPin* in, RavoComponentItem* item);
    HRESULT RenderPin(IPin* out);
    // RenderPin's phases, over the pin and its filter.
    struct RenderTarget {
        IPin* out;
        IBaseFilter* upstream;
        RavoFilterEntry* upEntry;
        CLSID upClass;
    };
    // *finished: the answer is final (rendered, or the graph is closing).
    HRESULT RenderViaGraphFilters(const RenderTarget& target, bool* taken, bool* finished);
    HRESULT RenderViaNewFilters(const RenderTarget& target, bool* rendered);
    void RenderViaCandidate(const RenderTarget& target, RavoComponentItem* item, HRESULT* result,
                            bool* rendered);
    HRESULT RenderFilter(IBaseFilter* filter);
    IRavoEnumComponent* QueryCandidates(const AM_MEDIA_TYPE* mt, BOOL outputNeeded);

    // Source filters and file rendering.
    HRESULT OpenFile(bool ex, bool render, LPCWSTR file, const AM_MEDIA_TYPE* pmt, bool badArgument,
                     LPCWSTR filterName, IBaseFilter** ppFilter);

    // Graph dump.
    void WriteFilterConnections(CRavoFile* file, IBaseFilter* filter);
    void WritePinConnection(CRavoFile* file, IPin* pin);

    // Seeking: the renderers' IMediaSeeking, one at a time.
    HRESULT EnterSeekOperation(RavoGraphOperation op);
    // Calls call(seeking, context) on each renderer's IMediaSeeking in list
    // order, without m_GraphLock, until one fails (its text is written with
    // failText). *lost is set when the operation guard no longer reads op.
    HRESULT WalkSeekingRenderers(RavoGraphOperation op, bool connectedSinks, const WCHAR* failText,
                                 HRESULT (*call)(IMediaSeeking*, void*), void* context, bool* lost);
    template <class T>
    HRESULT ForwardSeeking(T** target, REFIID riid, T** held);
    HRESULT SeekOperationLost(RavoGraphOperation op, HRESULT result);
    // Bounded waits of a seek; false when the operation guard no longer reads op.
    bool AwaitTransitionEnd(RavoGraphOperation op);
    // Polls every millisecond until no filter answers intermediate (and,
    // with check, every filter is in want): *status S_OK or VFW_S_CANT_CUE;
    // or until limit passes went by (VFW_S_STATE_INTERMEDIATE).
    bool AwaitFilterState(RavoGraphOperation op, bool check, FILTER_STATE want, DWORD limit,
                          HRESULT* status);

    // Last-sample bookkeeping (m_LastSampleLock held by the callers of Reset).
    HRESULT DeleteLastSample(int frames, bool advance);
    void ResetLastSample();
    // The ring entry of the sample shown at clockPos: the last one at or
    // before it, or the next when it is two thirds of the way there; -1 when
    // none (m_LastSampleLock held). Without a result, *latest is the last
    // slot at or before it (-1: none): the clock has passed every sample.
    LONG NearestSample(REFERENCE_TIME clockPos, LONG* latest);

    RavoSyncHandle* m_hWorkerThread = nullptr;

    // Fields in the documented order; the enumerator reads them as a friend.
    CRavoQueue* m_pFilterList = nullptr;
    IReferenceClock* m_pClock = nullptr;
    IMediaSeeking* m_pSeeking = nullptr;
    IMediaPosition* m_pPosition = nullptr;
    DWORD m_MaxLevel = 0;
    std::atomic<LONG> m_State{State_Stopped};  // written under m_StateLock, read anywhere
    LONG m_TargetState = State_Stopped;
    LONG m_TranslateState = TranslateEnd;
    LONG m_bChangeGraph = 1;
    RavoSyncHandle* m_GraphLock = nullptr;
    RavoSyncHandle* m_StateLock = nullptr;
    RavoSyncHandle* m_EventLock = nullptr;
    REFERENCE_TIME m_CurTime = 0;
    REFERENCE_TIME m_StartTime = 0;
    REFERENCE_TIME m_StartCalcTime = 0;
    LONG m_bHasRun = 0;
    LONG m_bUseDefaultClock = 1;
    RavoSyncHandle* m_hEventCount = nullptr;
    RavoSyncHandle* m_hEventArrived = nullptr;
    RavoSyncHandle* m_hCompletion = nullptr;
    LONG m_CompletionCode = 0;
    CRavoQueue* m_pEventQueue = nullptr;
    CRavoQueue* m_pEventCancelQueue = nullptr;
    LONG m_NotifyFlags = 0;
    HWND m_hMsgwnd = nullptr;
    LONG m_lMsg = 0;
    LONG_PTR m_lInstanceData = 0;
    std::atomic<LONG> m_bClosing{0};
    RavoSyncHandle* m_hWorkerWake = nullptr;
    RavoSyncHandle* m_hTranslateDone = nullptr;
    RavoSyncHandle* m_TranslateLock = nullptr;
    LONG m_bWorkerIdle = 1;
    RavoSyncHandle* m_OperationLock = nullptr;
    std::atomic<LONG> m_Operation{GO_None};
    LONG m_bNewSegment = 1;
    REFERENCE_TIME m_SegmentStartTime = 0;
    RavoSyncHandle* m_LastErrorLock = nullptr;
    WCHAR m_LastError[1024] = {};
    IBaseFilter* m_pStepFilter = nullptr;
    LONG m_StepBeforeState = State_Stopped;
    LONG m_bStep = 0;
    LONG m_StepFrames = 0;
    RavoSyncHandle* m_LastSampleLock = nullptr;
    IQualProp* m_pRendererQuality = nullptr;
    LONGLONG m_SampleRing[1000] = {};
    LONG m_SampleWriteIndex = 0;
    LONG m_LastSampleNum = 0;
    ULONGLONG m_SampleCount = 0;
    ULONGLONG m_SampleConsumed = 0;
    LONGLONG m_CurSampleIndex = 0;
    REFERENCE_TIME m_LastrtStart = 0;
    LONG m_bCompleteSent = 0;  // one merged completion per run to the end
};

// Polls and waits that the graph bounds (milliseconds).
constexpr DWORD kRavoWorkerPollLimitMs = 30000;
constexpr DWORD kRavoWorkerIdleWaitMs = 5000;
constexpr DWORD kRavoStepSettleLimitMs = 5000;
constexpr DWORD kRavoCloseWaitMs = 5000;
