/*
 * Opens one subtitle file and turns its entries into timed samples on a single output pin. Load
 * opens the engine, picks a track, sizes the text buffer and creates the pin. Pause then starts
 * the delivery thread, which calls DeliverNextEntry until the entries or the segment run out, and
 * Stop ends it. Init and SetNewSegment store the segment and set m_iNextEntry to 0, which makes
 * the next delivery look up the entry for the segment start. The thread and the callers share
 * these values as atomics.
 */
#include "splitter_filter.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "baseclasses/trace.h"
#include "subtitle_api/media_types.h"
#include "win32/text.h"

namespace {
// Counted without the terminator: a path of 260 units is accepted, one of 261 is refused.
constexpr size_t kMaxPathChars = 260;
// ERROR_FILENAME_EXCED_RANGE as a failure.
constexpr HRESULT kNameTooLong = static_cast<HRESULT>(0x800700CEu);

size_t WideLength(const WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
}  // namespace

SubtitleKind KindForSourceType(uint32_t sourceType) {
    switch (sourceType) {
        case TT_SOURCE_SAMI:
            return kKindSami;
        case TT_SOURCE_SRT:
            return kKindSrt;
        case TT_SOURCE_SUB:
            return kKindSubViewer;
        case TT_SOURCE_VOBSUB:
            return kKindImageIdx;
        case TT_SOURCE_ASS:
            return kKindSsa;
        default:
            return kKindNone;
    }
}

const GUID& FormatTypeForKind(int kind) {
    switch (kind) {
        case kKindSrt:
            return FORMAT_SrtText;
        case kKindSubViewer:
            return FORMAT_SubViewerText;
        case kKindSsa:
            return FORMAT_SsaText;
        case kKindSami:
            return FORMAT_SamiText;
        case kKind6:
            return FORMAT_SubtitleKind6;
        default:
            return GUID_NULL;
    }
}

// Kind 0 (LRC) is offered as text too: GUID_NULL would connect to nothing.
const GUID& SubtypeForKind(int kind) {
    return kind == kKindImageIdx ? MEDIASUBTYPE_SubtitleImageIdx : MEDIASUBTYPE_SubtitleText;
}

CUnknown* CSubtitleSplitter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* f = new (std::nothrow) CSubtitleSplitter(pUnk, phr);
    if (!f) {
        if (phr) *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    // The constructor cannot return a failure, so its nothrow allocation of the thread object is
    // checked here.
    if (!f->m_pPullPin) {
        delete f;
        if (phr) *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    return f;
}

// The base class gets m_csFilter as its lock, so ForEachConnectedPin, which locks m_pLock,
// excludes the methods here that lock m_csFilter.
CSubtitleSplitter::CSubtitleSplitter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("subtitle splitter"), pUnk, &m_csFilter, CLSID_SubtitleSplitter, phr),
      m_pPullPin(new (std::nothrow) CSubtitlePullPin(this)) {
    TracePrint(5, "CSubtitleSplitter::CSubtitleSplitter() is called. 0x%x",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

CSubtitleSplitter::~CSubtitleSplitter() {
    TracePrint(5, "CSubtitleSplitter::~CSubtitleSplitter() is called.");
    {
        CAutoLock lock(&m_csFilter);
        CAutoLock lockPins(&m_csPinList);
        if (m_pOutputPin) {
            IncrementPinVersion();
            if (IPin* peer = m_pOutputPin->GetConnected()) {
                peer->Disconnect();
                m_pOutputPin->Disconnect();
            }
        }
    }
    // The locks are released by now, because this joins the delivery thread, which may itself be
    // waiting for the filter lock. It comes before the rest since that thread uses the pin, the
    // engine and the text buffer.
    m_pPullPin.reset();
    m_pOutputPin.reset();
    CloseFile();
    std::free(m_pTextBuffer);
}

void CSubtitleSplitter::CloseFile() {
    std::free(m_pwszFileName);
    std::free(m_pszFileName);
    m_pwszFileName = nullptr;
    m_pszFileName = nullptr;
    // The exchange makes HasEngine false before the handle is closed, and a second call finds
    // nothing to close.
    if (TimedTextHandle h = m_hEngine.exchange(nullptr)) TimedText_Close(h);
}

STDMETHODIMP CSubtitleSplitter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_ISubtitleSplitter2 || riid == IID_ISubtitleSplitter)
        return GetInterface(static_cast<ISubtitleSplitter2*>(this), ppv);
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSubtitleSplitter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    TracePrint(5, "SubtitleSplitter: CSubtitleSplitter::Load() is called. begin.");
    CheckPointer(pszFileName, E_POINTER);
    const size_t chars = WideLength(pszFileName);
    if (chars > kMaxPathChars) return kNameTooLong;
    CAutoLock lock(&m_csFilter);
    // One file per filter: the pin and the engine belong to it.
    if (m_hEngine || m_pOutputPin) return E_UNEXPECTED;

    auto* wide = static_cast<WCHAR*>(std::malloc((chars + 1) * sizeof(WCHAR)));
    if (!wide) return E_OUTOFMEMORY;
    std::memcpy(wide, pszFileName, (chars + 1) * sizeof(WCHAR));
    // Despite its name this is UTF-8, and it is the form of the path that the engine gets.
    const std::string ansi = win32::Utf16ToUtf8(std::u16string_view(pszFileName, chars));
    char* narrow = static_cast<char*>(std::malloc(ansi.size() + 1));
    if (!narrow) {
        std::free(wide);
        return E_OUTOFMEMORY;
    }
    std::memcpy(narrow, ansi.c_str(), ansi.size() + 1);
    CloseFile();
    m_pwszFileName = wide;
    m_pszFileName = narrow;

    // m_mt only serves GetCurFile; neither the open nor the pin's type depends on it.
    if (pmt) {
        m_mt = *pmt;
    } else {
        m_mt.InitMediaType();
        m_mt.SetType(&MEDIATYPE_ExternalSubtitle);
        m_mt.SetSubtype(&GUID_NULL);
        m_mt.SetFormatType(&GUID_NULL);
    }
    const HRESULT hr = OpenFile();
    if (FAILED(hr)) {
        // A failed open leaves neither names, pin nor engine behind.
        {
            CAutoLock lockPins(&m_csPinList);
            if (m_pOutputPin) IncrementPinVersion();
            m_pOutputPin.reset();
        }
        CloseFile();
        m_bEndOfData = TRUE;
        return hr == E_OUTOFMEMORY ? hr : E_FAIL;
    }
    TracePrint(5, "SubtitleSplitter: CSubtitleSplitter::Load() is called. End.");
    return S_OK;
}

// Leaves cleanup to Load: the pin is already in place when a failed open, a file without tracks or
// an oversized text returns an error here.
HRESULT CSubtitleSplitter::OpenFile() {
    const uint32_t sourceType = TimedText_GetFileType(m_pszFileName);
    m_iKind = KindForSourceType(sourceType);
    TimedTextHandle h = nullptr;
    if (TimedText_Open(m_pszFileName, m_pszFileName, TT_SOURCE_ANY, &h) != 0) h = nullptr;
    m_hEngine = h;
    m_bEndOfData = FALSE;

    HRESULT hr = S_OK;
    auto pin = std::make_unique<CSubtitleOutputPin>(this, &m_csFilter, &hr, u"Subtitle");
    if (FAILED(hr)) return E_OUTOFMEMORY;
    CMediaType mt(&MEDIATYPE_ExternalSubtitle);
    mt.SetSubtype(&SubtypeForKind(m_iKind));
    mt.SetFormatType(&GUID_NULL);
    if (FAILED(pin->AddMediaType(mt))) return E_OUTOFMEMORY;
    {
        CAutoLock lockPins(&m_csPinList);
        IncrementPinVersion();
        m_pOutputPin = std::move(pin);
    }
    if (!h) return E_FAIL;

    uint32_t tracks = 0;
    if (TimedText_GetTrackCount(h, &tracks) != 0 || tracks == 0) return E_FAIL;
    // The last track is taken: with 3 tracks the index is 2.
    m_iTrack = int32_t(tracks - 1);
    if (TimedText_GetTrackInfo(h, uint32_t(m_iTrack), &m_TrackInfo) != 0) return E_FAIL;
    // Word 3 is the track's longest text in characters.
    const uint64_t bytes = uint64_t(m_TrackInfo.word[3]) * 2 + 2;
    // The size is worked out in 64 bits with room for the terminator: 100 characters give 202
    // bytes, 0 give 2, and 2147483647 would give 4294967296, which no longer fits m_cbTextBuffer.
    if (bytes > UINT32_MAX) return E_FAIL;
    m_cbTextBuffer = uint32_t(bytes);
    if (TimedText_SelectTrack(h, uint32_t(m_iTrack), 0, m_TrackInfo.word[2], SubtitleTextToUtf16) !=
        0)
        return E_FAIL;
    return S_OK;
}

STDMETHODIMP CSubtitleSplitter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppszFileName, E_POINTER);
    *ppszFileName = nullptr;
    CAutoLock lock(&m_csFilter);
    // With no file loaded the name stays null and the call still succeeds. The copy comes from
    // CoTaskMemAlloc, so the caller frees it with CoTaskMemFree.
    if (m_pwszFileName) {
        const size_t bytes = WideLength(m_pwszFileName) * 2 + 2;
        auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(copy, m_pwszFileName, bytes);
        *ppszFileName = copy;
    }
    if (pmt) return CopyMediaType(pmt, &m_mt);
    return S_OK;
}

// Only stores the segment and does not pause the delivery thread as SetNewSegment does. A start of
// 0 is allowed, a duration of 0 is not; dFrameRate is just traced.
STDMETHODIMP CSubtitleSplitter::Init(REFERENCE_TIME llReftime, REFERENCE_TIME llDuration,
                                     double dPlayRate, double dFrameRate) {
    TracePrint(5,
               "CSubtitleSplitter::Init() Begin :  llReftime = %lld,  llDuration = %lld, dPlayRate "
               "= %f dFrameRate = %f !\n",
               static_cast<long long>(llReftime), static_cast<long long>(llDuration), dPlayRate,
               dFrameRate);
    if (llReftime < 0 || llDuration <= 0) return E_INVALIDARG;
    m_rtSegmentStart = llReftime;
    m_rtSegmentLength = llDuration;
    m_dRate = dPlayRate;
    m_bEndOfData = FALSE;
    m_iNextEntry = 0;
    TracePrint(5,
               "CSubtitleSplitter::Init() End :  llReftime = %lld,  llDuration = %lld, dPlayRate = "
               "%f dFrameRate = %f !\n",
               static_cast<long long>(llReftime), static_cast<long long>(llDuration), dPlayRate,
               dFrameRate);
    return S_OK;
}

STDMETHODIMP CSubtitleSplitter::SetNewSegment(REFERENCE_TIME time, REFERENCE_TIME duration,
                                              double rate, double) {
    if (time < 0 || duration <= 0) return E_INVALIDARG;
    m_rtSegmentStart = time;
    m_rtSegmentLength = duration;
    m_dRate = rate;
    m_iNextEntry = 0;
    if (!m_pPullPin) return S_FALSE;
    HRESULT hr = m_pPullPin->Seek(time, duration);
    if (FAILED(hr)) return hr;
    // Must be cleared before the restart: were it still TRUE, the worker would skip its loop and
    // report end of stream at once.
    m_bEndOfData = FALSE;
    // Reset again because the worker may have stored its own next index between the first reset
    // and the pause taken in Seek.
    m_iNextEntry = 0;
    bool restarted = false;
    hr = m_pPullPin->RestartAfterSeek(&restarted);
    TracePrint(5,
               "CSubtitleSplitter::SetNewSegment(time = %lld, duration = %lld) is called. "
               "BeginSeek return %d, EndSeek return %d.",
               static_cast<long long>(time), static_cast<long long>(duration), 0,
               static_cast<int>(hr));
    return FAILED(hr) ? E_FAIL : S_OK;
}

STDMETHODIMP CSubtitleSplitter::SetTimeOffset(LONG milliseconds) {
    // Widened before multiplying, so the product cannot overflow: 1500 ms becomes 15000000 units
    // of 100 ns. A negative offset moves the texts earlier.
    m_rtTimeOffset = REFERENCE_TIME(milliseconds) * 10000;
    return S_OK;
}

STDMETHODIMP CSubtitleSplitter::GetProperty(LONG id, LONG, void* pData) {
    if (id != 1) return E_NOTIMPL;
    CheckPointer(pData, E_POINTER);
    return S_OK;
}

STDMETHODIMP CSubtitleSplitter::SetProperty(LONG id, void* pData, LONG) {
    if (id != 2) return E_NOTIMPL;
    CheckPointer(pData, E_POINTER);
    return S_OK;
}

STDMETHODIMP CSubtitleSplitter::Pause() {
    TracePrint(5, "SubtitleSplitter::Pause() Begin!\n");
    CAutoLock lockState(&m_csState);
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Paused) return S_OK;
    if (!m_pOutputPin || !m_pOutputPin->IsConnected()) {
        m_State = State_Paused;
        return S_FALSE;
    }
    // Coming from running, the thread is left as it is and just the state changes. From stopped,
    // the pin is activated first so that it is ready for the thread's first sample.
    if (m_State == State_Stopped) {
        m_pOutputPin->Active();
        m_pPullPin->Active();
    }
    m_State = State_Paused;
    TracePrint(5, "SubtitleSplitter::Pause() End!\n");
    return S_OK;
}

STDMETHODIMP CSubtitleSplitter::Run(REFERENCE_TIME tStart) {
    TracePrint(5, " CSubtitleSplitter::Run() Begin!\n");
    CAutoLock lock(&m_csFilter);
    const HRESULT hr = CBaseFilter::Run(tStart);
    TracePrint(5, " CSubtitleSplitter::Run() End!\n");
    return hr;
}

STDMETHODIMP CSubtitleSplitter::Stop() {
    CAutoLock lockState(&m_csState);
    if (m_State == State_Stopped) return S_OK;
    TracePrint(5, "In CSubtitleSplitter::Stop( ), Begin Stop.");
    // The filter lock is not held here: the delivery thread takes it for
    // end-of-stream and flushes.
    m_pPullPin->Inactive();
    if (m_pOutputPin) m_pOutputPin->Inactive();
    CAutoLock lock(&m_csFilter);
    m_State = State_Stopped;
    // Unless Init or SetNewSegment sets another position, the next start plays from time 0.
    // Segment length, rate and time offset keep their values.
    m_rtSegmentStart = 0;
    m_bEndOfData = FALSE;
    m_iNextEntry = 0;
    TracePrint(5, "In CSubtitleSplitter::Stop( ), End Stop.");
    return S_OK;
}

int CSubtitleSplitter::GetPinCount() {
    CAutoLock lock(&m_csFilter);
    return m_pOutputPin ? 1 : 0;
}

CBasePin* CSubtitleSplitter::GetPin(int n) {
    CAutoLock lock(&m_csFilter);
    return n == 0 && m_pOutputPin ? m_pOutputPin.get() : nullptr;
}

// Runs on the delivery thread, which calls again only after S_OK; other results end the stream.
HRESULT CSubtitleSplitter::DeliverNextEntry() {
    TimedTextHandle h = m_hEngine;
    if (!h) return E_POINTER;
    // Read once, so that lookup, start and stop use the same offset even if SetTimeOffset is
    // called meanwhile.
    const REFERENCE_TIME offset = m_rtTimeOffset;
    if (m_iNextEntry == 0) {
        // The offset is taken off to get back to file time: a segment at 10 s with an offset of 2
        // s looks up 8000 ms. Negative results become 0, since the unsigned conversion would make
        // them huge.
        REFERENCE_TIME t = m_rtSegmentStart - offset;
        if (t < 0) t = 0;
        const uint64_t ms = uint64_t(t / 10000);
        int32_t index = 0;
        if (TimedText_FindEntry(h, ms > UINT32_MAX ? UINT32_MAX : uint32_t(ms), &index) != 0)
            return S_FALSE;
        m_iNextEntry = index;
    }
    // Allocated on first use and kept until the destructor; the size stays valid because the
    // filter takes one file.
    if (!m_pTextBuffer) {
        m_pTextBuffer = static_cast<BYTE*>(std::malloc(m_cbTextBuffer));
        if (!m_pTextBuffer) return S_FALSE;
    }
    // Clears what a longer earlier text left behind, so the length scan below stops at the end of
    // this one.
    std::memset(m_pTextBuffer, 0, m_cbTextBuffer);
    uint32_t startMs = 0, durationMs = 0;
    const int32_t index = m_iNextEntry;
    // No entry count is checked beforehand; a failed fetch is taken as the end of the data.
    if (TimedText_GetEntry(h, index, &startMs, &durationMs, m_pTextBuffer, m_cbTextBuffer) != 0) {
        m_bEndOfData = TRUE;
        return E_FAIL;
    }
    m_iNextEntry = index + 1;
    auto* text = reinterpret_cast<WCHAR*>(m_pTextBuffer);
    const size_t maxChars = m_cbTextBuffer / 2;
    text[maxChars - 1] = 0;  // the last unit is always the terminator
    size_t chars = 0;
    while (text[chars]) ++chars;

    const REFERENCE_TIME start = REFERENCE_TIME(startMs) * 10000 + offset;
    // The sum is made in 64 bits so it cannot wrap. With an offset of 0, an entry at 1500 ms
    // lasting 2000 ms starts at 15000000 and stops at 35000000.
    const REFERENCE_TIME stop = (REFERENCE_TIME(startMs) + durationMs) * 10000 + offset;
    REFERENCE_TIME limit = m_rtSegmentStart;
    // The default length INT64_MAX overflows with a positive start and then means no limit. A
    // start of 10 s and a length of 20 s give a limit of 30 s.
    if (__builtin_add_overflow(limit, REFERENCE_TIME(m_rtSegmentLength), &limit) || limit < 0)
        limit = INT64_MAX;
    // An entry starting exactly at the limit is still sent, and one that runs past it keeps its
    // full stop time.
    if (start > limit) return E_FAIL;
    // A text that the offset moves wholly before 0 is skipped with S_OK, so the thread goes on: an
    // entry from 1 s to 3 s with an offset of -5 s stops at -2 s.
    if (stop > 0 && m_pOutputPin) {
        m_pOutputPin->DeliverText(LONG(chars * 2 + 2), m_pTextBuffer, start, stop);
        TracePrint(5, "In CSubtitleSplitter::Receive( ), SendSample(start = %lld, stop = %lld).",
                   static_cast<long long>(start), static_cast<long long>(stop));
    }
    return S_OK;
}
