// Linkfetch's filter.
#include "url_src_filter.h"

#include <cstring>

#include "ravobase/runtime.h"

namespace {

// Bits of parameter 24.
constexpr int kFlagsLengthKnown = 0x1000000;
constexpr int kFlagsRangesServed = 0x4;

// The size includes the terminator: a 3-character URL takes 4 WCHARs. Returns null if the
// allocation fails. Otherwise the caller owns the copy and releases it with CoTaskMemFree, which
// is what lets GetCurFile hand one straight to its caller.
WCHAR* CopyWide(LPCWSTR text) {
    size_t n = Ravo_StrlenW(text) + 1;
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(n * sizeof(WCHAR)));
    if (copy) std::memcpy(copy, text, n * sizeof(WCHAR));
    return copy;
}

}  // namespace

// The nothrow new turns a failed allocation into a null return with E_OUTOFMEMORY, so no exception
// crosses the COM boundary. Filters made this way share the module's watcher.
CUnknown* CVqUrlSrcFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    auto* f = new (std::nothrow) CVqUrlSrcFilter(outer, phr, &streamjob::ModuleNetWatcher());
    if (!f) *phr = E_OUTOFMEMORY;
    return f;
}

CUnknown* CreateLinkfetchSource(LPUNKNOWN outer, HRESULT* phr) {
    return CVqUrlSrcFilter::CreateInstance(outer, phr);
}

CVqUrlSrcFilter::CVqUrlSrcFilter(LPUNKNOWN outer, HRESULT* phr, streamjob::CNetWatcher* watcher)
    : CVqUrlReader(outer, CLSID_LinkfetchSource, phr), m_pWatcher(watcher) {
    // Registering comes last, once the base and members are built, because NetworkChanged may be
    // called from here on.
    if (m_pWatcher) m_pWatcher->Register(this);
}

// Unregistering comes first, so the watcher holds no pointer to a filter whose members are going
// away. The monitor is stopped before the URL is freed and the stream closed.
CVqUrlSrcFilter::~CVqUrlSrcFilter() {
    if (m_pWatcher) m_pWatcher->Unregister(this);
    StopBufferMonitor();
    CoTaskMemFree(m_pUrl);
    m_stream.Close();
}

// Each cast selects the base subobject that matches the requested interface. An interface not
// listed here is left to the reader base.
STDMETHODIMP CVqUrlSrcFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IVqMediaStreaming)
        return GetInterface(static_cast<IVqMediaStreaming*>(this), ppv);
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_IBaseSrc) return GetInterface(static_cast<IBaseSrc*>(this), ppv);
    return CVqUrlReader::NonDelegatingQueryInterface(riid, ppv);
}

void CVqUrlSrcFilter::StoreUrl(LPCWSTR url) {
    // The copy is made before the lock is taken and before the old string is freed, so the lock
    // covers only the swap. If the copy fails, m_pUrl becomes null.
    WCHAR* copy = CopyWide(url);
    std::lock_guard<std::recursive_mutex> g(m_callbackLock);
    CoTaskMemFree(m_pUrl);
    m_pUrl = copy;
}

// A null type selects the default stream type. The pin is given the same type under the same lock,
// so what GetCurFile reports and what the pin offers stay in step.
void CVqUrlSrcFilter::SetOutputType(const AM_MEDIA_TYPE* type) {
    CAutoLock lock(&m_csFilter);
    if (type)
        m_mtOut = *type;
    else
        SetDefaultStreamType(&m_mtOut);
    m_pPin->SetMediaType(&m_mtOut);
}

// Only the subtype changes, and only for WAVE and AVI. With any other kind the type set by
// SetOutputType stands, so a caller's ASF type survives an unknown kind. It has to run after
// SetOutputType, which would overwrite the subtype.
void CVqUrlSrcFilter::ApplyMediaKind(int kind) {
    CAutoLock lock(&m_csFilter);
    if (kind == SMI_KIND_WAVE)
        m_mtOut.SetSubtype(&MEDIASUBTYPE_WAVE);
    else if (kind == SMI_KIND_AVI)
        m_mtOut.SetSubtype(&MEDIASUBTYPE_Avi);
    else
        return;
    m_pPin->SetMediaType(&m_mtOut);
}

STDMETHODIMP CVqUrlSrcFilter::InitStreamJob(LPCWSTR url, DWORD flags, IStreamingState* listener,
                                            const AM_MEDIA_TYPE* pmt) {
    CheckPointer(url, E_POINTER);
    HRESULT hr = m_stream.Init(url, flags, listener);
    // On failure the previous URL, listener and output type stay as they were.
    if (FAILED(hr)) return hr;
    m_stream.Rearm();
    StoreUrl(url);
    {
        std::lock_guard<std::recursive_mutex> g(m_callbackLock);
        m_pListener = listener;
    }
    SetOutputType(pmt);
    return hr;
}

// The filter notes the codes it needs itself, then passes every code on to the job, whose result
// is returned. A negative network kind is not noted but is still passed on. The monitor code sets
// its flag whatever the value is.
STDMETHODIMP CVqUrlSrcFilter::ParameterOperate(int code, INT_PTR value) {
    if (code == streamjob::STREAMJOB_PARAM_NETWORK_KIND && value >= 0)
        m_networkKind = static_cast<int>(value);
    if (code == streamjob::STREAMJOB_PARAM_TIME_SINK) {
        std::lock_guard<std::recursive_mutex> g(m_callbackLock);
        // The value must have been made from an IStreamingTime pointer, since the cast back
        // adjusts nothing. Zero clears the sink.
        m_pTime = reinterpret_cast<IStreamingTime*>(value);
    }
    if (code == streamjob::STREAMJOB_PARAM_MONITOR) m_monitorParam = true;
    return smiParameterOperate(m_stream.Job(), code, value);
}

// The local k lets the caller pass a null kind and still have the output subtype set. A recognized
// kind replaces even a subtype the caller gave to InitStreamJob.
STDMETHODIMP CVqUrlSrcFilter::PreprocessStreamJob(int* kind, int* subKind) {
    int k = 0;
    HRESULT hr = smiPreprocessStreamJob(m_stream.Job(), &k, subKind);
    if (kind) *kind = k;
    ApplyMediaKind(k);
    return hr;
}

STDMETHODIMP CVqUrlSrcFilter::StartStreamJob() {
    m_stream.Rearm();
    return smiStartStreamJob(m_stream.Job());
}
STDMETHODIMP CVqUrlSrcFilter::StopStreamJob() { return smiStopStreamJob(m_stream.Job()); }
STDMETHODIMP CVqUrlSrcFilter::ExitStreamJob() { return smiExitStreamJob(m_stream.Job()); }
STDMETHODIMP CVqUrlSrcFilter::IsReadyToOutput() { return smiIsReadyToOutput(m_stream.Job()); }
STDMETHODIMP CVqUrlSrcFilter::SpeedupStreamJob() { return smiSpeedupStreamJob(m_stream.Job()); }

// S_OK is returned whatever the library answers, so callers must judge by the values. Either
// pointer may be null.
STDMETHODIMP CVqUrlSrcFilter::GetDataSize(LONGLONG* total, LONGLONG* buffered) {
    smiGetDataSize(m_stream.Job(), total, buffered);
    return S_OK;
}

// If the control changes the play state while a hold is on, the graph is paused again so that the
// hold lasts. The graph lock keeps m_pControl in place during the call.
STDMETHODIMP CVqUrlSrcFilter::SetPlayState(int state) {
    m_playState = state;
    if (m_holdState.load() == 1) {
        std::lock_guard<std::mutex> g(m_graphLock);
        if (MayDriveGraph()) m_pControl->Pause();
    }
    return S_OK;
}

// Unlike ExitStreamJob, this also stops the buffer monitor, and it reports S_OK whatever the job
// returned.
STDMETHODIMP CVqUrlSrcFilter::CloseStreamJob() {
    smiExitStreamJob(m_stream.Job());
    StopBufferMonitor();
    return S_OK;
}

// Opening also yields the media kind, so no separate preprocess call is needed. The listener is
// left as it was.
STDMETHODIMP CVqUrlSrcFilter::Load(LPCOLESTR url, const AM_MEDIA_TYPE* type) {
    CheckPointer(url, E_POINTER);
    int kind = 0;
    m_stream.Rearm();
    HRESULT hr = m_stream.Open(url, &kind, nullptr);
    if (FAILED(hr)) return hr;
    StoreUrl(url);
    SetOutputType(type);
    ApplyMediaKind(kind);
    return hr;
}

// The caller frees the string with CoTaskMemFree and the type with FreeMediaType. Before a URL is
// stored the string is null and the result still S_OK. The two locks are taken one after the
// other, never nested.
STDMETHODIMP CVqUrlSrcFilter::GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* type) {
    CheckPointer(url, E_POINTER);
    {
        std::lock_guard<std::recursive_mutex> g(m_callbackLock);
        *url = m_pUrl ? CopyWide(m_pUrl) : nullptr;
    }
    if (type) {
        CAutoLock lock(&m_csFilter);
        CopyMediaType(type, &m_mtOut);
    }
    return S_OK;
}

STDMETHODIMP CVqUrlSrcFilter::GetCapabilities(int* caps) {
    CheckPointer(caps, E_POINTER);
    *caps = LINKFETCH_CAPS;
    // The live capabilities need a successful query with both bits clear: flags of 0 give
    // LINKFETCH_CAPS_LIVE, while 0x4 or a failed query keeps LINKFETCH_CAPS.
    int flags = 0;
    if (SUCCEEDED(smiParameterOperate(m_stream.Job(), streamjob::STREAMJOB_PARAM_FLAGS,
                                      reinterpret_cast<INT_PTR>(&flags))) &&
        !(flags & (kFlagsLengthKnown | kFlagsRangesServed)))
        *caps = LINKFETCH_CAPS_LIVE;
    return S_OK;
}

void CVqUrlSrcFilter::OnOutputConnected(IPin* receivingPin) {
    CVqUrlReader::OnOutputConnected(receivingPin);
    smiNoteReadyToPlay(m_stream.Job());
}

// The lock is held during the call, so another thread cannot replace the listener until the
// callback returns.
void CVqUrlSrcFilter::SendStreamingEvent(int type) {
    std::lock_guard<std::recursive_mutex> g(m_callbackLock);
    if (m_pListener) m_pListener->OnStreamingEvent(type);
}

void CVqUrlSrcFilter::SendStreamingTime(int first, int second) {
    std::lock_guard<std::recursive_mutex> g(m_callbackLock);
    if (m_pTime) m_pTime->OnStreamingTime(first, second);
}

// Acts only when the network is back, the job is lost and the play state is 1 or 2. The job is
// restarted before the seek, because the seek makes the graph read again and those reads need a
// running job.
void CVqUrlSrcFilter::NetworkChanged(bool restored) {
    int play = m_playState.load();
    if (!restored || smiIsStreamingLost(m_stream.Job()) != S_OK || (play != 1 && play != 2)) return;
    m_stream.Rearm();
    smiStartStreamJob(m_stream.Job());
    std::lock_guard<std::mutex> g(m_graphLock);
    if (!m_pSeeking || m_State != State_Paused) return;
    // Seeking to the current position moves nothing but makes a paused graph drop what it was
    // waiting for and read anew. The stop position is left alone.
    LONGLONG position = 0;
    if (SUCCEEDED(m_pSeeking->GetCurrentPosition(&position)))
        m_pSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                 AM_SEEKING_NoPositioning);
}
