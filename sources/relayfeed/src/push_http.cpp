// Relayfeed's filter.
#include "push_http.h"

#include <cstring>

#include "baseclasses/trace.h"
#include "ravobase/runtime.h"
#include "sourcecommon/settings_reader.h"

namespace {

// The memory comes from the COM task allocator because GetCurFile hands such a copy to its caller,
// who frees it with CoTaskMemFree. The count includes the terminator; null means no memory.
LPOLESTR CopyWide(LPCWSTR text) {
    size_t n = Ravo_StrlenW(text) + 1;
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(n * sizeof(WCHAR)));
    if (copy) std::memcpy(copy, text, n * sizeof(WCHAR));
    return copy;
}

void SetStreamType(CMediaType* mt, const GUID* subtype) {
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Stream);
    mt->SetSubtype(subtype);
    mt->bFixedSizeSamples = FALSE;
    mt->bTemporalCompression = TRUE;
    mt->lSampleSize = 0;
}

}  // namespace

CUnknown* CPushHttp::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    char folder[1024];
    ModuleFolderOf(reinterpret_cast<const void*>(&CPushHttp::CreateInstance), folder,
                   sizeof folder);
    auto* f = new (std::nothrow) CPushHttp(outer, phr, &streamjob::ModuleNetWatcher(), folder);
    if (!f) *phr = E_OUTOFMEMORY;
    return f;
}

CPushHttp::CPushHttp(LPUNKNOWN outer, HRESULT* phr, streamjob::CNetWatcher* watcher,
                     const char* moduleFolder)
    : CSource(NAME("CPushHttp"), outer, CLSID_RelayfeedPushSource, phr), m_pWatcher(watcher) {
    m_pPin = new (std::nothrow) CPushHttpStream(phr, this, &m_stream, moduleFolder);
    if (!m_pPin && phr) *phr = E_OUTOFMEMORY;
    SetStreamType(&m_mt, &MEDIASUBTYPE_MPEG2_TRANSPORT);
    // Registration comes last, since NetworkChanged may arrive on the watcher's thread from here
    // on and uses the job in m_stream.
    if (m_pWatcher) m_pWatcher->Register(this);
    TracePrint(3, "CPushHttp construct\n");
}

CPushHttp::~CPushHttp() {
    TracePrint(3, "CPushHttp destroy\n");
    // Unregistering comes before the stream is closed, so that network reports are cut off before
    // the job they act on is taken down.
    if (m_pWatcher) m_pWatcher->Unregister(this);
    CoTaskMemFree(m_pPath);
    m_stream.Close();
    delete m_pPin;  // leaves the pin list itself
}

STDMETHODIMP CPushHttp::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_IVqMediaStreaming)
        return GetInterface(static_cast<IVqMediaStreaming*>(this), ppv);
    // These two belong to the pin; a caller that holds just the filter gets the pin's own
    // interface without having to find the pin first.
    if ((riid == IID_IPushHttpSrc || riid == IID_IDTCPIP_API) && m_pPin)
        return m_pPin->NonDelegatingQueryInterface(riid, ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CPushHttp::Stop() {
    TracePrint(4, "Stop\r\n");
    CAutoLock lock(&m_cStateLock);
    return CSource::Stop();
}

STDMETHODIMP CPushHttp::Pause() {
    TracePrint(4, "Pause\r\n");
    CAutoLock lock(&m_cStateLock);
    return CSource::Pause();
}

STDMETHODIMP CPushHttp::Run(REFERENCE_TIME start) {
    TracePrint(4, "run");
    CAutoLock lock(&m_cStateLock);
    // A seek made in the paused state left a mark in the pin. The state is tested here because
    // CSource::Run, called next, changes it.
    if (m_State == State_Paused && m_pPin && m_pPin->TakeSeekPending()) m_pPin->UpdateFromSeek();
    return CSource::Run(start);
}

void CPushHttp::GetFilterType(CMediaType* type) {
    CAutoLock lock(&m_csOwn);
    *type = m_mt;
}

STDMETHODIMP CPushHttp::Load(LPCOLESTR path, const AM_MEDIA_TYPE* type) {
    CheckPointer(path, E_POINTER);
    {
        CAutoLock lock(&m_csOwn);
        // The new copy is made before the old path is freed, so running out of memory leaves the
        // earlier path and type as they were.
        LPOLESTR copy = CopyWide(path);
        if (!copy) return E_OUTOFMEMORY;
        CoTaskMemFree(m_pPath);
        m_pPath = copy;
        if (type)
            m_mt = *type;
        else
            SetStreamType(&m_mt, &MEDIASUBTYPE_MPEG2_PROGRAM);
    }
    // The filter's lock is released by now, as the pin takes its own. Path and type are already
    // stored: after a path starting with http, for which the pin returns E_FAIL, GetCurFile still
    // gives that path.
    return m_pPin->OpenLocalFile(path);
}

STDMETHODIMP CPushHttp::GetCurFile(LPOLESTR* path, AM_MEDIA_TYPE* type) {
    CheckPointer(path, E_POINTER);
    CAutoLock lock(&m_csOwn);
    *path = m_pPath ? CopyWide(m_pPath) : nullptr;
    if (type) {
        // Major type and subtype are filled in and the rest stays zero, so the caller gets no
        // format block to free.
        std::memset(type, 0, sizeof *type);
        type->majortype = *m_mt.Type();
        type->subtype = *m_mt.Subtype();
    }
    return S_OK;
}

STDMETHODIMP CPushHttp::InitStreamJob(LPCWSTR url, DWORD flags, IStreamingState* listener,
                                      const AM_MEDIA_TYPE* pmt) {
    CheckPointer(url, E_POINTER);
    HRESULT hr = m_stream.Init(url, flags, listener);
    if (FAILED(hr)) return hr;
    CAutoLock lock(&m_csOwn);
    if (pmt)
        m_mt = *pmt;
    else
        SetStreamType(&m_mt, &GUID_NULL);
    return hr;
}

STDMETHODIMP CPushHttp::ParameterOperate(int code, INT_PTR value) {
    return smiParameterOperate(m_stream.Job(), code, value);
}
STDMETHODIMP CPushHttp::PreprocessStreamJob(int* kind, int* subKind) {
    return smiPreprocessStreamJob(m_stream.Job(), kind, subKind);
}
STDMETHODIMP CPushHttp::StartStreamJob() { return smiStartStreamJob(m_stream.Job()); }
STDMETHODIMP CPushHttp::StopStreamJob() { return smiStopStreamJob(m_stream.Job()); }
STDMETHODIMP CPushHttp::ExitStreamJob() { return smiExitStreamJob(m_stream.Job()); }
STDMETHODIMP CPushHttp::IsReadyToOutput() { return smiIsReadyToOutput(m_stream.Job()); }
STDMETHODIMP CPushHttp::SpeedupStreamJob() { return smiSpeedupStreamJob(m_stream.Job()); }

STDMETHODIMP CPushHttp::GetDataSize(LONGLONG* total, LONGLONG* buffered) {
    smiGetDataSize(m_stream.Job(), total, buffered);
    return S_OK;
}

STDMETHODIMP CPushHttp::SetPlayState(int state) {
    m_playState = state;
    return S_OK;
}

// Ends the job as ExitStreamJob does, but answers S_OK whatever the library returns.
STDMETHODIMP CPushHttp::CloseStreamJob() {
    smiExitStreamJob(m_stream.Job());
    return S_OK;
}

// Three things must hold before the job is started again: the addresses are back, the job counts
// as lost, and the play state is 1 or 2. With state 0, the initial value, a lost job is left
// alone. The state is atomic because this runs on the watcher's thread while SetPlayState is
// called from another.
void CPushHttp::NetworkChanged(bool restored) {
    int play = m_playState.load();
    if (restored && smiIsStreamingLost(m_stream.Job()) == S_OK && (play == 1 || play == 2))
        smiStartStreamJob(m_stream.Job());
}
