// Streaming interfaces in their standard method order with their standard
// identifiers. Declared from the public interface definitions; IDispatch-based
// automation interfaces are added with the layer that needs them.
#pragma once

#include "dshow/types.h"

// Declares the abstract interfaces through which the graph, filters, pins, allocators and clocks
// work together. The graph adds filters and connects their pins; a connected pair agrees on a
// media type and an allocator, and then samples taken from that allocator travel downstream
// through IMemInputPin. Quality messages go the other way, events go to the graph's sink, and file
// data can instead be pulled through IAsyncReader. As in any COM vtable, method order and
// parameter types are fixed, and a derived interface continues after its base's slots. The forward
// declarations are needed because the signatures refer to one another in a circle.
interface IPin;
interface IEnumPins;
interface IEnumMediaTypes;
interface IReferenceClock;
interface IMemAllocator;
interface IMediaSample;
interface IEnumFilters;
interface IQualityControl;

// Root of the filter interfaces: GetClassID takes slot 3, which moves the first method of
// IMediaFilter to slot 4.
interface IPersist : public IUnknown {
    STDMETHOD(GetClassID)(CLSID* pClassID) PURE;
};
RAVO_DECLARE_IID(IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x46);

// Run receives the reference time that counts as stream time zero, so a sample stamped t is due at
// tStart + t: with tStart 70,000,000 and a stamp of 5,000,000, it is shown when the clock reads
// 75,000,000. GetState can succeed with a code saying that the change is still under way, so a
// plain success test does not prove that the state was reached. GetSyncSource returns a counted
// reference.
interface IMediaFilter : public IPersist {
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Pause)() PURE;
    STDMETHOD(Run)(REFERENCE_TIME tStart) PURE;
    STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE* State) PURE;
    STDMETHOD(SetSyncSource)(IReferenceClock* pClock) PURE;
    STDMETHOD(GetSyncSource)(IReferenceClock** pClock) PURE;
};
RAVO_DECLARE_IID(IMediaFilter, 0x56A86899, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                 0x70);

// The graph calls JoinFilterGraph with itself when adding the filter and with null when removing
// it. A filter keeps that pointer without a reference, because the graph already holds the filter
// and a counted pointer back would form a cycle. QueryFilterInfo does add a reference to the graph
// pointer it reports, which the caller must release.
interface IBaseFilter : public IMediaFilter {
    STDMETHOD(EnumPins)(IEnumPins** ppEnum) PURE;
    STDMETHOD(FindPin)(LPCWSTR Id, IPin** ppPin) PURE;
    STDMETHOD(QueryFilterInfo)(FILTER_INFO* pInfo) PURE;
    STDMETHOD(JoinFilterGraph)(IFilterGraph* pGraph, LPCWSTR pName) PURE;
    STDMETHOD(QueryVendorInfo)(LPWSTR* pVendorInfo) PURE;
};
RAVO_DECLARE_IID(IBaseFilter, 0x56A86895, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                 0x70);

// Connect is called on the output pin, which offers types to the other side through
// ReceiveConnection. Disconnect clears only the pin it is called on, so both ends need it.
// EndOfStream and NewSegment are ordered with the samples, while BeginFlush has to get through
// while a Receive is blocked; making it wait for the streaming lock would deadlock. QueryAccept
// answers no with S_FALSE, which is still a success code. The filter pointer in PIN_INFO and the
// pin from ConnectedTo are counted references.
interface IPin : public IUnknown {
    STDMETHOD(Connect)(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(ReceiveConnection)(IPin* pConnector, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(Disconnect)() PURE;
    STDMETHOD(ConnectedTo)(IPin** pPin) PURE;
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(QueryPinInfo)(PIN_INFO* pInfo) PURE;
    STDMETHOD(QueryDirection)(PIN_DIRECTION* pPinDir) PURE;
    STDMETHOD(QueryId)(LPWSTR* Id) PURE;
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** ppEnum) PURE;
    STDMETHOD(QueryInternalConnections)(IPin** apPin, ULONG* nPin) PURE;
    STDMETHOD(EndOfStream)() PURE;
    STDMETHOD(BeginFlush)() PURE;
    STDMETHOD(EndFlush)() PURE;
    STDMETHOD(NewSegment)(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) PURE;
};
RAVO_DECLARE_IID(IPin, 0x56A86891, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

// Next returns S_FALSE when it delivers fewer items than asked for, so a loop has to test for S_OK
// and not for success. pcFetched may be null only when one item is requested. Each pin returned
// carries a reference for the caller to release.
interface IEnumPins : public IUnknown {
    STDMETHOD(Next)(ULONG cPins, IPin** ppPins, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cPins) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumPins** ppEnum) PURE;
};
RAVO_DECLARE_IID(IEnumPins, 0x56A86892, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                 0x70);

// Next returns separately allocated media types, not COM objects: the caller frees the format
// block and any held interface of each, then the structure itself. Calling only the memory free on
// the structure leaks its format block.
interface IEnumMediaTypes : public IUnknown {
    STDMETHOD(Next)(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cMediaTypes) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumMediaTypes** ppEnum) PURE;
};
RAVO_DECLARE_IID(IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55,
                 0x59, 0x5A);

// Filters come back with references. If the graph gains or loses a filter during the walk, Next
// can fail as out of sync; Reset then starts the walk again, so work already done for earlier
// filters has to tolerate repetition.
interface IEnumFilters : public IUnknown {
    STDMETHOD(Next)(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cFilters) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumFilters** ppEnum) PURE;
};
RAVO_DECLARE_IID(IEnumFilters, 0x56A86893, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                 0x70);

// ConnectDirect joins exactly the two pins given, with no filter in between. Disconnect handles
// one pin, so breaking a connection takes a call for each end. Removing a filter drops the graph's
// reference, so a caller that still needs it must hold its own.
interface IFilterGraph : public IUnknown {
    STDMETHOD(AddFilter)(IBaseFilter* pFilter, LPCWSTR pName) PURE;
    STDMETHOD(RemoveFilter)(IBaseFilter* pFilter) PURE;
    STDMETHOD(EnumFilters)(IEnumFilters** ppEnum) PURE;
    STDMETHOD(FindFilterByName)(LPCWSTR pName, IBaseFilter** ppFilter) PURE;
    STDMETHOD(ConnectDirect)(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(Reconnect)(IPin* ppin) PURE;
    STDMETHOD(Disconnect)(IPin* ppin) PURE;
    STDMETHOD(SetDefaultSyncSource)() PURE;
};
RAVO_DECLARE_IID(IFilterGraph, 0x56A8689F, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                 0x70);

// Connect and Render may add further filters to complete a path, in contrast to ConnectDirect in
// the base. Building can take long, so Abort only asks for a stop, and ShouldOperationContinue is
// how the work in progress learns of it: S_OK to go on, S_FALSE to give up. RenderFile takes plain
// wide strings, where IMediaControl takes a BSTR.
interface IGraphBuilder : public IFilterGraph {
    STDMETHOD(Connect)(IPin* ppinOut, IPin* ppinIn) PURE;
    STDMETHOD(Render)(IPin* ppinOut) PURE;
    STDMETHOD(RenderFile)(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) PURE;
    STDMETHOD(AddSourceFilter)
    (LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) PURE;
    STDMETHOD(SetLogFile)(DWORD_PTR hFile) PURE;
    STDMETHOD(Abort)() PURE;
    STDMETHOD(ShouldOperationContinue)() PURE;
};
RAVO_DECLARE_IID(IGraphBuilder, 0x56A868A9, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
                 0xA7, 0x70);

// AdviseTime fires once, at the sum of its two times: base 50,000,000 plus stream 10,000,000
// signals at 60,000,000. AdvisePeriodic uses a semaphore because it counts ticks, where an event
// would merge those that a slow waiter missed. The cookie is the only way to cancel a request, and
// a periodic one runs until Unadvise.
interface IReferenceClock : public IUnknown {
    STDMETHOD(GetTime)(REFERENCE_TIME* pTime) PURE;
    STDMETHOD(AdviseTime)
    (REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
     DWORD_PTR* pdwAdviseCookie) PURE;
    STDMETHOD(AdvisePeriodic)
    (REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
     DWORD_PTR* pdwAdviseCookie) PURE;
    STDMETHOD(Unadvise)(DWORD_PTR dwAdviseCookie) PURE;
};
RAVO_DECLARE_IID(IReferenceClock, 0x56A86897, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
                 0xA7, 0x70);

// GetSize is the buffer's capacity and GetActualDataLength the part holding data; both return the
// number itself, not an HRESULT. The Is methods answer no with S_FALSE. Times are passed by
// pointer so that null can clear them. GetMediaType yields a type only when the format changes at
// this sample, and that copy belongs to the caller. The buffer pointer is valid only while a
// reference to the sample is held.
interface IMediaSample : public IUnknown {
    STDMETHOD(GetPointer)(BYTE** ppBuffer) PURE;
    STDMETHOD_(LONG, GetSize)() PURE;
    STDMETHOD(GetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) PURE;
    STDMETHOD(SetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) PURE;
    STDMETHOD(IsSyncPoint)() PURE;
    STDMETHOD(SetSyncPoint)(BOOL bIsSyncPoint) PURE;
    STDMETHOD(IsPreroll)() PURE;
    STDMETHOD(SetPreroll)(BOOL bIsPreroll) PURE;
    STDMETHOD_(LONG, GetActualDataLength)() PURE;
    STDMETHOD(SetActualDataLength)(LONG length) PURE;
    STDMETHOD(GetMediaType)(AM_MEDIA_TYPE** ppMediaType) PURE;
    STDMETHOD(SetMediaType)(AM_MEDIA_TYPE* pMediaType) PURE;
    STDMETHOD(IsDiscontinuity)() PURE;
    STDMETHOD(SetDiscontinuity)(BOOL bDiscontinuity) PURE;
    STDMETHOD(GetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) PURE;
    STDMETHOD(SetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) PURE;
};
RAVO_DECLARE_IID(IMediaSample, 0x56A8689A, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                 0x70);

// Reads or writes the sample's properties as one block. The byte count lets a caller ask for just
// the leading part of the structure, so an implementation must not touch memory beyond
// cbProperties.
interface IMediaSample2 : public IMediaSample {
    STDMETHOD(GetProperties)(DWORD cbProperties, BYTE* pbProperties) PURE;
    STDMETHOD(SetProperties)(DWORD cbProperties, const BYTE* pbProperties) PURE;
};
RAVO_DECLARE_IID(IMediaSample2, 0x36B73884, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C,
                 0xEF, 0x60);

// Properties are agreed first, then Commit makes the buffers available. pActual may differ from
// the request and is what the caller has to work with. GetBuffer can block until a sample comes
// back, and Decommit releases such waiters with an error, which lets a streaming thread end on
// stop. ReleaseBuffer is called by a sample when its last reference goes; clients release the
// sample instead.
interface IMemAllocator : public IUnknown {
    STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) PURE;
    STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES* pProps) PURE;
    STDMETHOD(Commit)() PURE;
    STDMETHOD(Decommit)() PURE;
    STDMETHOD(GetBuffer)
    (IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
     DWORD dwFlags) PURE;
    STDMETHOD(ReleaseBuffer)(IMediaSample* pBuffer) PURE;
};
RAVO_DECLARE_IID(IMemAllocator, 0x56A8689C, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
                 0xA7, 0x70);

// Called when a buffer returns to the allocator, so a waiter can retry without blocking inside
// GetBuffer.
interface IMemAllocatorNotifyCallbackTemp : public IUnknown {
    STDMETHOD(NotifyRelease)() PURE;
};
RAVO_DECLARE_IID(IMemAllocatorNotifyCallbackTemp, 0x92980B30, 0xC1DE, 0x11D2, 0xAB, 0xF5, 0x00,
                 0xA0, 0xC9, 0x05, 0xF3, 0x75);

// Continues the IMemAllocator vtable, whose own methods fill slots 3 to 8, so SetNotify is slot 9.
interface IMemAllocatorCallbackTemp : public IMemAllocator {
    STDMETHOD(SetNotify)(IMemAllocatorNotifyCallbackTemp* pNotify) PURE;
    STDMETHOD(GetFreeCount)(LONG* plBuffersFree) PURE;
};
RAVO_DECLARE_IID(IMemAllocatorCallbackTemp, 0x379A0CF0, 0xC1DE, 0x11D2, 0xAB, 0xF5, 0x00, 0xA0,
                 0xC9, 0x05, 0xF3, 0x75);

// During connection the output pin may ask for an allocator and its requirements, then reports the
// final choice through NotifyAllocator, which must come before the first Receive. bReadOnly tells
// the receiver not to modify the buffers. Receive returning S_FALSE asks the sender to stop
// although it counts as success. After ReceiveMultiple, nSamplesProcessed tells how many samples
// were accepted.
interface IMemInputPin : public IUnknown {
    STDMETHOD(GetAllocator)(IMemAllocator** ppAllocator) PURE;
    STDMETHOD(NotifyAllocator)(IMemAllocator* pAllocator, BOOL bReadOnly) PURE;
    STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES* pProps) PURE;
    STDMETHOD(Receive)(IMediaSample* pSample) PURE;
    STDMETHOD(ReceiveMultiple)
    (IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) PURE;
    STDMETHOD(ReceiveCanBlock)() PURE;
};
RAVO_DECLARE_IID(IMemInputPin, 0x56A8689D, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                 0x70);

// Parameters are pointer-sized because some codes pass strings or interfaces; those then belong to
// the graph and are freed through IMediaEvent::FreeEventParams.
interface IMediaEventSink : public IUnknown {
    STDMETHOD(Notify)(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) PURE;
};
RAVO_DECLARE_IID(IMediaEventSink, 0x56A868A2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
                 0xA7, 0x70);

// Carries lateness reports from a renderer towards the source, or to the object set by SetSink.
// Quality is passed by value, so its layout is part of the call itself.
interface IQualityControl : public IUnknown {
    STDMETHOD(Notify)(IBaseFilter* pSelf, Quality q) PURE;
    STDMETHOD(SetSink)(IQualityControl* piqc) PURE;
};
RAVO_DECLARE_IID(IQualityControl, 0x56A868A5, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
                 0xA7, 0x70);

// Positions are in the current time format, so changing it changes the meaning of each number.
// SetPositions has separate flags for current and stop, which allows one to move while the other
// stays. CheckCapabilities uses its argument both ways: the requested bits go in, and the
// supported ones come back.
interface IMediaSeeking : public IUnknown {
    STDMETHOD(GetCapabilities)(DWORD* pCapabilities) PURE;
    STDMETHOD(CheckCapabilities)(DWORD* pCapabilities) PURE;
    STDMETHOD(IsFormatSupported)(const GUID* pFormat) PURE;
    STDMETHOD(QueryPreferredFormat)(GUID* pFormat) PURE;
    STDMETHOD(GetTimeFormat)(GUID* pFormat) PURE;
    STDMETHOD(IsUsingTimeFormat)(const GUID* pFormat) PURE;
    STDMETHOD(SetTimeFormat)(const GUID* pFormat) PURE;
    STDMETHOD(GetDuration)(LONGLONG* pDuration) PURE;
    STDMETHOD(GetStopPosition)(LONGLONG* pStop) PURE;
    STDMETHOD(GetCurrentPosition)(LONGLONG* pCurrent) PURE;
    STDMETHOD(ConvertTimeFormat)
    (LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source, const GUID* pSourceFormat) PURE;
    STDMETHOD(SetPositions)
    (LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) PURE;
    STDMETHOD(GetPositions)(LONGLONG* pCurrent, LONGLONG* pStop) PURE;
    STDMETHOD(GetAvailable)(LONGLONG* pEarliest, LONGLONG* pLatest) PURE;
    STDMETHOD(SetRate)(double dRate) PURE;
    STDMETHOD(GetRate)(double* pdRate) PURE;
    STDMETHOD(GetPreroll)(LONGLONG* pllPreroll) PURE;
};
RAVO_DECLARE_IID(IMediaSeeking, 0x36B73880, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C,
                 0xEF, 0x60);

// Init ties the helper to a renderer's input pin, through which seeking calls are passed upstream,
// so it has to run before any seeking.
interface ISeekingPassThru : public IUnknown {
    STDMETHOD(Init)(BOOL bSupportRendering, IPin* pPin) PURE;
};
RAVO_DECLARE_IID(ISeekingPassThru, 0x36B73883, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C,
                 0xEF, 0x60);

// The name returned by GetCurFile is allocated for the caller, who frees it as task memory.
interface IFileSourceFilter : public IUnknown {
    STDMETHOD(Load)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) PURE;
};
RAVO_DECLARE_IID(IFileSourceFilter, 0x56A868A6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
                 0xA7, 0x70);

// The downstream side pulls data here. Request queues a read and WaitForNext collects a finished
// one, not necessarily in the order of the requests, so dwUser identifies it. For sample-based
// reads the sample times hold byte positions multiplied by 10,000,000: byte 4096 is
// 40,960,000,000. SyncRead takes plain byte values instead.
interface IAsyncReader : public IUnknown {
    STDMETHOD(RequestAllocator)
    (IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps, IMemAllocator** ppActual) PURE;
    STDMETHOD(Request)(IMediaSample* pSample, DWORD_PTR dwUser) PURE;
    STDMETHOD(WaitForNext)(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) PURE;
    STDMETHOD(SyncReadAligned)(IMediaSample* pSample) PURE;
    STDMETHOD(SyncRead)(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) PURE;
    STDMETHOD(Length)(LONGLONG* pTotal, LONGLONG* pAvailable) PURE;
    STDMETHOD(BeginFlush)() PURE;
    STDMETHOD(EndFlush)() PURE;
};
RAVO_DECLARE_IID(IAsyncReader, 0x56A868AA, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                 0x70);

// Returns the flags directly, so the result must not be tested as an HRESULT.
interface IAMFilterMiscFlags : public IUnknown {
    STDMETHOD_(ULONG, GetMiscFlags)() PURE;
};
RAVO_DECLARE_IID(IAMFilterMiscFlags, 0x2DD74950, 0xA890, 0x11D1, 0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05,
                 0xF3, 0x75);

// The average rate is in hundredths of a frame per second: 2997 means 29.97.
interface IQualProp : public IUnknown {
    STDMETHOD(get_FramesDroppedInRenderer)(int* pcFrames) PURE;
    STDMETHOD(get_FramesDrawn)(int* pcFramesDrawn) PURE;
    STDMETHOD(get_AvgFrameRate)(int* piAvgFrameRate) PURE;
    STDMETHOD(get_Jitter)(int* iJitter) PURE;
    STDMETHOD(get_AvgSyncOffset)(int* piAvg) PURE;
    STDMETHOD(get_DevSyncOffset)(int* piDev) PURE;
};
RAVO_DECLARE_IID(IQualProp, 0x1BD0ECB0, 0xF8E2, 0x11CE, 0xAA, 0xC6, 0x00, 0x20, 0xAF, 0x0B, 0x99,
                 0xA3);

// A property is named by the pair of set and number, so the same dwPropID means different things
// in different sets. Buffers are untyped, and their explicit sizes are what an implementation
// checks before reading or writing.
interface IKsPropertySet : public IUnknown {
    STDMETHOD(Set)
    (REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
     LPVOID pPropData, DWORD cbPropData) PURE;
    STDMETHOD(Get)
    (REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
     LPVOID pPropData, DWORD cbPropData, DWORD* pcbReturned) PURE;
    STDMETHOD(QuerySupported)(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) PURE;
};
RAVO_DECLARE_IID(IKsPropertySet, 0x31EFAC30, 0x515C, 0x11D0, 0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61,
                 0xBE, 0x93);

// What Info returns is the caller's to free: the media type and name as task memory, the two
// objects by Release.
interface IAMStreamSelect : public IUnknown {
    STDMETHOD(Count)(DWORD* pcStreams) PURE;
    STDMETHOD(Info)
    (LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
     WCHAR** ppszName, IUnknown** ppObject, IUnknown** ppUnk) PURE;
    STDMETHOD(Enable)(LONG lIndex, DWORD dwFlags) PURE;
};
RAVO_DECLARE_IID(IAMStreamSelect, 0xC1960960, 0x17F5, 0x11D1, 0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05,
                 0xF3, 0x75);

// Meant to be used while another thread is still opening the source, so both methods must not wait
// for that operation to finish.
interface IAMOpenProgress : public IUnknown {
    STDMETHOD(QueryProgress)(LONGLONG* pllTotal, LONGLONG* pllCurrent) PURE;
    STDMETHOD(AbortOperation)() PURE;
};
RAVO_DECLARE_IID(IAMOpenProgress, 0x8E1C39A1, 0xDE53, 0x11CF, 0xAA, 0x63, 0x00, 0x80, 0xC7, 0x44,
                 0x52, 0x8D);

// The automation position interface is declared with the layer that
// brings IDispatch; its identifier is needed before that.
RAVO_DEFINE_GUID(IID_IMediaPosition, 0x56A868B2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
                 0xA7, 0x70);

// The standard self-registration interface; only its identifier is used here
// (filters answer it with their version interface).
RAVO_DEFINE_GUID(IID_IAMovieSetup, 0xA3D8CEC0, 0x7E5A, 0x11CF, 0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C,
                 0xEF, 0x20);
