// The URL source filter.
#include "url_src_filter.h"

#include <cstring>

#include "module_binding.h"
#include "ravobase/runtime.h"
#include "sourcecommon/trace_sink.h"

// {E436EB99-524F-11CE-9F53-0020AF0BA770}
RAVO_DEFINE_GUID(MEDIASUBTYPE_QTMovie, 0xE436EB99, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF,
                 0x0B, 0xA7, 0x70);

namespace {

// Opens one or more URLs as streams and offers each through the output pin at the matching index.
// Load opens a single stream and OpenList a whole set; both first close the old streams, which are
// deleted, so the pins must be removed or detached before that. Settings given through
// SetParameter are partly kept in m_params for streams opened later and partly passed to the open
// ones. m_streamLock is handed to each stream and is also held here while data blocks are
// exchanged.
enum ContainerKind : int { CONTAINER_ASF = 1, CONTAINER_AVI = 2, CONTAINER_QUICKTIME = 6 };

bool HasScheme(const WCHAR* url, const char* scheme) {
    for (size_t i = 0; scheme[i]; ++i) {
        WCHAR c = url[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c + 32);
        if (c != static_cast<WCHAR>(scheme[i])) return false;
    }
    return true;
}

}  // namespace

void BuildStreamType(int containerKind, CMediaType* type) {
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Stream);
    switch (containerKind) {
        case CONTAINER_ASF:
            type->SetSubtype(&MEDIASUBTYPE_Asf);
            break;
        case CONTAINER_AVI:
            type->SetSubtype(&MEDIASUBTYPE_Avi);
            break;
        case CONTAINER_QUICKTIME:
            type->SetSubtype(&MEDIASUBTYPE_QTMovie);
            break;
        // A kind without a subtype of its own still gets a stream type, with GUID_NULL leaving the
        // subtype open.
        default:
            type->SetSubtype(&GUID_NULL);
            break;
    }
    type->bFixedSizeSamples = FALSE;
    type->bTemporalCompression = TRUE;
    type->lSampleSize = 0;
}

WCHAR* UrlWithLocalAddress(const WCHAR* url, const WCHAR* text) {
    if (!url || !text || !text[0] || !(HasScheme(url, "udp://") || HasScheme(url, "rtp://")))
        return nullptr;
    const WCHAR* host = url + 6;
    const WCHAR* slash = host;
    while (*slash && *slash != u'/') ++slash;
    // The search ends at the first slash, so an @ in the path is left alone. If there are several
    // before it, the last one counts.
    for (const WCHAR* p = host; p < slash; ++p) {
        if (*p == u'@') host = p + 1;
    }
    // Scheme, text, @, host with the rest of the URL, and terminator: "eth" and "host:5" need 6 +
    // 3 + 1 + 6 + 1 = 17 characters.
    size_t n = 6 + Ravo_StrlenW(text) + 1 + Ravo_StrlenW(host) + 1;
    WCHAR* out = static_cast<WCHAR*>(Ravo_Malloc(n * sizeof(WCHAR)));
    if (!out) return nullptr;
    std::memcpy(out, url, 6 * sizeof(WCHAR));
    // The appends below look for the end of the string, and the new memory holds no terminator
    // yet.
    out[6] = 0;
    Ravo_StrcatW(out, text);
    Ravo_StrcatW(out, u"@");
    Ravo_StrcatW(out, host);
    return out;
}

CUnknown* CVqUrlSrcFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    CVqUrlSrcFilter* f = new (std::nothrow) CVqUrlSrcFilter(outer, phr);
    if (!f) *phr = E_OUTOFMEMORY;
    return f;
}

CVqUrlSrcFilter::CVqUrlSrcFilter(LPUNKNOWN outer, HRESULT* phr)
    : CVqUrlReader(outer, CLSID_VqUrlSrcFilter, phr) {
    m_env = WebfetchModuleEnv();
}

CVqUrlSrcFilter::~CVqUrlSrcFilter() {
    // The pins go first because they still refer to the streams. The base destructor calls
    // RemovePins again and finds an empty list.
    RemovePins();
    CloseStreams();
}

STDMETHODIMP CVqUrlSrcFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_IBaseSrc) return GetInterface(static_cast<IBaseSrc*>(this), ppv);
    if (riid == IID_IHttpSrc) return GetInterface(static_cast<IHttpSrc*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Empty slots are skipped; a list that is still being opened has them. Capabilities, duration,
// seeking and GetParameter are answered by this one stream.
CVqUrlStream* CVqUrlSrcFilter::FirstStream() const {
    for (int i = 0; m_ppStreams && i < m_nStreams; ++i) {
        if (m_ppStreams[i]) return m_ppStreams[i];
    }
    return nullptr;
}

CVqUrlStream* CVqUrlSrcFilter::NewStream(const VqStreamSettings& settings) {
    return new (std::nothrow) CVqUrlStream(settings, &m_streamLock, &m_env);
}

// No pin may still refer to a stream here, since the streams are deleted. Slots can be null when
// opening a list stopped early, so each one is tested.
void CVqUrlSrcFilter::CloseStreams() {
    for (int i = 0; m_ppStreams && i < m_nStreams; ++i) {
        if (m_ppStreams[i]) {
            m_ppStreams[i]->Close();
            delete m_ppStreams[i];
        }
    }
    Ravo_Free(m_ppStreams);
    m_ppStreams = nullptr;
    m_nStreams = 0;
}

STDMETHODIMP CVqUrlSrcFilter::Stop() {
    SINK_TRACE(4, 0, "Hrefbroker::Stop\n");
    CVqUrlStream* s = m_nStreams > 0 && m_ppStreams ? m_ppStreams[0] : nullptr;
    // Without a stream the base class is not called, so the filter keeps its state.
    if (!s) return E_UNEXPECTED;
    // A stream with an HTTP reader is stopped directly, while one with a session is stopped
    // through that session.
    if (s->HttpReader())
        s->StopStreaming();
    else if (s->Session())
        s->Session()->Stop();
    return CBaseFilter::Stop();
}

STDMETHODIMP CVqUrlSrcFilter::Pause() {
    CVqUrlStream* s = m_nStreams > 0 && m_ppStreams ? m_ppStreams[0] : nullptr;
    if (!s) return E_UNEXPECTED;
    // Only the step out of the stopped state starts the HTTP reader; pausing a running filter must
    // not start it again.
    if (m_State == State_Stopped && s->HttpReader()) s->StartStreaming();
    return CBaseFilter::Pause();
}

STDMETHODIMP CVqUrlSrcFilter::Load(LPCOLESTR url, const AM_MEDIA_TYPE* type) {
    if (!url) return E_POINTER;
    // The previous pins and streams are gone from here on, even if the new URL fails to open.
    RemovePins();
    CloseStreams();
    m_ppStreams = static_cast<CVqUrlStream**>(Ravo_Calloc(1, sizeof(CVqUrlStream*)));
    if (!m_ppStreams) return E_OUTOFMEMORY;
    CVqUrlStream* stream = NewStream(m_params);
    if (!stream) return E_OUTOFMEMORY;
    m_ppStreams[0] = stream;
    m_nStreams = 1;
    int kind = 0;
    HRESULT hr = stream->Open(0, url, &kind);
    // The stream stays in slot 0 without a pin; the next Load or the destructor deletes it.
    if (FAILED(hr)) return hr;
    CMediaType mt;
    // A type given by the caller wins over the kind that Open found.
    if (type)
        mt = *type;
    else
        BuildStreamType(kind, &mt);
    hr = AddPin(stream, &mt);
    if (FAILED(hr)) stream->Close();
    return hr;
}

STDMETHODIMP CVqUrlSrcFilter::GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* type) {
    if (!url) return E_POINTER;
    *url = nullptr;
    if (m_nStreams < 1 || !m_ppStreams || !m_ppStreams[0]) return E_UNEXPECTED;
    const WCHAR* own = m_ppStreams[0]->Url();
    if (!own) return E_FAIL;
    // The size is in bytes and includes the terminator. The copy lies in COM task memory, so the
    // caller frees it with CoTaskMemFree.
    size_t n = (Ravo_StrlenW(own) + 1) * sizeof(WCHAR);
    *url = static_cast<LPOLESTR>(CoTaskMemAlloc(n));
    if (!*url) return E_FAIL;
    std::memcpy(*url, own, n);
    if (type && Pin(0)) CopyMediaType(type, &Pin(0)->CurrentMediaType());
    return S_OK;
}

STDMETHODIMP CVqUrlSrcFilter::GetCapabilities(int* caps) {
    CVqUrlStream* s = FirstStream();
    return s ? s->GetCapabilities(caps) : E_UNEXPECTED;
}

STDMETHODIMP CVqUrlSrcFilter::GetDuration(LONGLONG* duration) {
    CVqUrlStream* s = FirstStream();
    return s ? s->GetBaseDuration(duration) : E_UNEXPECTED;
}

STDMETHODIMP CVqUrlSrcFilter::Seek(LONGLONG time, LONGLONG* resultTime, LONGLONG* resultPosition,
                                   int* seekMode) {
    CVqUrlStream* s = FirstStream();
    return s ? s->Seek(time, resultTime, resultPosition, seekMode) : E_UNEXPECTED;
}

STDMETHODIMP CVqUrlSrcFilter::GetContentType(int* type) {
    if (m_nStreams < 1 || !m_ppStreams || !m_ppStreams[0]) return E_UNEXPECTED;
    return m_ppStreams[0]->GetContentType(type);
}

STDMETHODIMP_(BYTE) CVqUrlSrcFilter::IsLive() {
    if (m_nStreams < 1 || !m_ppStreams || !m_ppStreams[0]) return 0;
    return m_ppStreams[0]->IsLive();
}

STDMETHODIMP CVqUrlSrcFilter::SetNoDataWarnings(int firstSeconds, int repeatSeconds) {
    // Also kept in m_params, so that streams opened later start with the same values.
    m_params.firstNoDataWarning = firstSeconds;
    m_params.repeatNoDataWarning = repeatSeconds;
    for (int i = 0; m_ppStreams && i < m_nStreams; ++i) {
        if (m_ppStreams[i]) m_ppStreams[i]->SetNoDataWarnings(firstSeconds, repeatSeconds);
    }
    return S_OK;
}

// Answers S_OK when no stream is open, so a setting can be stored ahead of the first load. With
// several streams the answer is the last one's.
HRESULT CVqUrlSrcFilter::ForEachStream(int index, int* value) {
    HRESULT hr = S_OK;
    for (int i = 0; m_ppStreams && i < m_nStreams; ++i) {
        if (m_ppStreams[i]) hr = m_ppStreams[i]->SetStreamParameter(index, value);
    }
    return hr;
}

STDMETHODIMP CVqUrlSrcFilter::SetParameter(int code, void* value) {
    int* number = static_cast<int*>(value);
    HRESULT hr = S_OK;
    switch (code) {
        case HTTPSRC_LOCAL_ADDRESS:
            m_params.localAddress = number ? *number : 0;
            if (CVqUrlStream* s = m_nStreams > 0 && m_ppStreams ? m_ppStreams[0] : nullptr)
                hr = s->SetStreamParameter(STREAM_PARAM_LOCAL_ADDRESS, number);
            return hr;
        case HTTPSRC_OPEN_LIST:
            return OpenList(static_cast<const HttpSrcOpenList*>(value), false);
        case HTTPSRC_REOPEN_LIST:
            return OpenList(static_cast<const HttpSrcOpenList*>(value), true);
        case HTTPSRC_STREAM_DATA_LIST:
            return StreamDataList(static_cast<const HttpSrcStreamDataList*>(value));
        case HTTPSRC_STREAM_DATA:
            return StreamData(static_cast<const HttpSrcStreamData*>(value));
        case HTTPSRC_TIMEOUT: {
            std::lock_guard<std::recursive_mutex> g(m_streamLock);
            // A null value is stored as -2, and the streams get a pointer to the stored number
            // instead of the caller's pointer.
            m_params.timeoutMs = number ? *number : -2;
            int v = m_params.timeoutMs;
            return ForEachStream(STREAM_PARAM_TIMEOUT, &v);
        }
        case HTTPSRC_STREAM_VALUE: {
            int v = number ? *number : 0;
            // The upper 16 bits select the stream and the lower 16 hold the number: 0x00020005
            // sends 5 to stream 2. If that index does not exist, as with just two streams open,
            // the 5 goes to all streams.
            int index = v >> 16;
            int low = v & 0xFFFF;
            if (index >= 0 && index < m_nStreams && m_ppStreams)
                return m_ppStreams[index]
                           ? m_ppStreams[index]->SetStreamParameter(STREAM_PARAM_OPTION8, &low)
                           : S_OK;
            return ForEachStream(STREAM_PARAM_OPTION8, &low);
        }
        case HTTPSRC_CONTENT_HINT: {
            m_params.contentTypeHint = number ? *number : 0;
            int v = m_params.contentTypeHint;
            return ForEachStream(STREAM_PARAM_CONTENT_HINT, &v);
        }
        case HTTPSRC_BANDWIDTH:
            if (CVqUrlStream* s = m_nStreams > 0 && m_ppStreams ? m_ppStreams[0] : nullptr)
                hr = s->SetStreamParameter(STREAM_PARAM_BANDWIDTH, number);
            return hr;
        case HTTPSRC_SESSION_OPTION4: {
            // The session takes the number inside the pointer argument, not an address, hence the
            // pointer-sized type. Streams without a session are passed over.
            INT_PTR on = number && *number ? 1 : 0;
            for (int i = 0; m_ppStreams && i < m_nStreams; ++i) {
                if (m_ppStreams[i] && m_ppStreams[i]->Session())
                    hr = m_ppStreams[i]->Session()->SetOption(SESSION_OPTION_4,
                                                              reinterpret_cast<void*>(on));
            }
            return hr;
        }
        default:
            return E_INVALIDARG;
    }
}

STDMETHODIMP CVqUrlSrcFilter::GetParameter(int code, void* value) {
    CVqUrlStream* s = FirstStream();
    // Without a stream, or with another code, the answer is S_OK and value is left untouched, so
    // callers cannot take S_OK as proof that it was filled.
    if (!s || (code != HTTPSRC_BANDWIDTH_LIST && code != HTTPSRC_CURRENT_BANDWIDTH)) return S_OK;
    return s->GetParameter(code, value);
}

HRESULT CVqUrlSrcFilter::OpenEntry(int index, const HttpSrcOpenEntry& entry,
                                   const VqStreamSettings& block, bool keepPins) {
    // The entry's own address and timeout replace those of the common settings, even when they are
    // zero.
    VqStreamSettings settings = block;
    settings.localAddress = static_cast<INT32>(entry.localAddress);
    settings.timeoutMs = static_cast<INT32>(entry.timeoutMs);
    CVqUrlStream* stream = NewStream(settings);
    if (!stream) return E_OUTOFMEMORY;
    // The stream enters its slot before it is opened, so that the cleanup in OpenList finds and
    // deletes it if a later step fails.
    m_ppStreams[index] = stream;
    // The block must be in place before Open: an HTTP stream that has one waits with its
    // connection until the first read. The mark makes that read answer 16.
    if (entry.data && entry.dataLength > 0) {
        std::lock_guard<std::recursive_mutex> g(m_streamLock);
        stream->SetDataBlock(static_cast<int>(entry.dataLength), entry.data);
        stream->MarkReassigned();
    }
    // A null result means that the entry's own URL is opened.
    WCHAR* built = UrlWithLocalAddress(entry.url, entry.localAddressText);
    int kind = 0;
    HRESULT hr = stream->Open(static_cast<int>(entry.id), built ? built : entry.url, &kind);
    Ravo_Free(built);
    if (FAILED(hr)) return hr;
    if (entry.option1 != 0 && stream->Session())
        stream->Session()->SetOption(SESSION_OPTION_1, reinterpret_cast<void*>(entry.option1));
    CMediaType mt;
    BuildStreamType(kind, &mt);
    // When reopening, an existing pin keeps its place and is not disconnected here; it just gets
    // the new stream and type. Entries beyond the old pins get new ones.
    if (keepPins && Pin(index)) {
        Pin(index)->SetStream(stream);
        return Pin(index)->SetMediaType(&mt);
    }
    return AddPin(stream, &mt);
}

HRESULT CVqUrlSrcFilter::OpenList(const HttpSrcOpenList* list, bool keepPins) {
    if (!list) return E_POINTER;
    if (list->count < 1 || !list->entries) return E_INVALIDARG;
    if (keepPins) {
        // The pins outlive their streams in this case, so they are detached before CloseStreams
        // deletes what they point to.
        for (int i = 0; i < m_nPins; ++i) m_ppPins[i]->SetStream(nullptr);
    } else {
        RemovePins();
    }
    CloseStreams();
    VqStreamSettings block = m_params;
    HRESULT hr = S_OK;
    // Entries past 65536 are ignored. The limit is applied before the cast, so a large
    // pointer-sized count cannot be cut to a wrong int.
    int count = list->count > 0x10000 ? 0x10000 : static_cast<int>(list->count);
    m_ppStreams =
        static_cast<CVqUrlStream**>(Ravo_Calloc(static_cast<size_t>(count), sizeof(CVqUrlStream*)));
    if (!m_ppStreams) return E_OUTOFMEMORY;
    // The full count is set before the slots are filled. They start as null from Ravo_Calloc, and
    // the loops over the streams rely on that.
    m_nStreams = count;
    for (int i = 0; i < count && SUCCEEDED(hr); ++i)
        hr = OpenEntry(i, list->entries[i], block, keepPins);
    // Either all entries open or none stays: one failure closes the earlier streams too and
    // removes the pins, including those that were to be kept.
    if (FAILED(hr)) {
        RemovePins();
        CloseStreams();
    }
    return hr;
}

// Gives streams new data and reorders them so that the stream named by entry i ends up in slot i
// and on pin i. The new order is built and checked in copy first, so a rejected list changes
// nothing.
HRESULT CVqUrlSrcFilter::StreamDataList(const HttpSrcStreamDataList* list) {
    if (!list || !list->entries) return E_POINTER;
    // This also rules out an empty stream array, as the count must lie between 1 and m_nStreams.
    if (list->count < 1 || list->count > m_nStreams) return E_INVALIDARG;
    int count = static_cast<int>(list->count);
    auto copy = static_cast<CVqUrlStream**>(
        Ravo_Malloc(static_cast<size_t>(m_nStreams) * sizeof(CVqUrlStream*)));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, m_ppStreams, static_cast<size_t>(m_nStreams) * sizeof(CVqUrlStream*));
    for (int i = 0; i < count; ++i) {
        // An id that no stream has leaves the slot with its present stream, which then receives
        // the entry's timeout and data.
        for (int j = 0; j < m_nStreams; ++j) {
            if (m_ppStreams[j] && m_ppStreams[j]->Id() == list->entries[i].id) {
                copy[i] = m_ppStreams[j];
                break;
            }
        }
    }
    // No stream may fill two slots. With streams 1 and 2, the list 2, 1 swaps them, but a list of
    // just 2 gives 2, 2 and is refused.
    for (int i = 0; i < m_nStreams; ++i) {
        for (int j = i + 1; j < m_nStreams; ++j) {
            if (copy[i] && copy[i] == copy[j]) {
                Ravo_Free(copy);
                return E_INVALIDARG;
            }
        }
    }
    // Held over both loops, so code that takes the same lock sees either the old order or the
    // finished new one.
    std::lock_guard<std::recursive_mutex> g(m_streamLock);
    for (int i = 0; i < count; ++i) {
        CVqUrlStream* s = copy[i];
        if (!s) continue;
        int timeout = static_cast<int>(list->entries[i].timeoutMs);
        s->SetStreamParameter(STREAM_PARAM_TIMEOUT, &timeout);
        s->SetDataBlock(static_cast<int>(list->entries[i].dataLength), list->entries[i].data);
        // m_ppStreams still has the old order here, which is how a moved stream is recognised. It
        // must not be updated before this loop ends.
        if (s != m_ppStreams[i] && Pin(i)) Pin(i)->SetStream(s);
    }
    for (int i = 0; i < m_nStreams; ++i) {
        if (copy[i] != m_ppStreams[i]) {
            m_ppStreams[i] = copy[i];
            if (copy[i]) {
                // A moved stream is marked even if its block is unchanged, so the next read
                // delivers the block with status 16 and the change of stream shows.
                copy[i]->MarkReassigned();
                if (copy[i]->Session())
                    copy[i]->Session()->SetOption(
                        SESSION_OPTION_4, reinterpret_cast<void*>(static_cast<INT_PTR>(-1)));
            }
        }
    }
    Ravo_Free(copy);
    return S_OK;
}

// Serves the first stream with the given id and leaves the order alone, so it is not marked as
// reassigned. The answer is that of SetDataBlock, such as E_INVALIDARG for a length of 0, and by
// then the timeout has already been passed on. An unknown id also gives E_INVALIDARG.
HRESULT CVqUrlSrcFilter::StreamData(const HttpSrcStreamData* data) {
    if (!data) return E_POINTER;
    std::lock_guard<std::recursive_mutex> g(m_streamLock);
    for (int i = 0; m_ppStreams && i < m_nStreams; ++i) {
        CVqUrlStream* s = m_ppStreams[i];
        if (s && s->Id() == data->id) {
            int timeout = static_cast<int>(data->timeoutMs);
            s->SetStreamParameter(STREAM_PARAM_TIMEOUT, &timeout);
            return s->SetDataBlock(static_cast<int>(data->dataLength), data->data);
        }
    }
    return E_INVALIDARG;
}
