// The http:// reader: the open, the probe, and the calls that serve both
// plain resources and HLS streams.
#include "webfetch_engine/hls_reader.h"

#include <algorithm>
#include <cstring>

#include "ravobase/runtime.h"
#include "ravobase/sync.h"
#include "sourcecommon/settings_reader.h"
#include "sourcecommon/trace_sink.h"
#include "win32/text.h"

namespace {

// Opens an http address as a plain resource or as an HLS stream and routes the later calls
// accordingly. init looks for the playlist tag in the first bytes of a probe client, then either
// keeps that client as m_pHttpS or passes it to OpenPlaylist, which opens the first segment and
// starts the download. For HLS, m_pHttpS points at a client that m_HttpList holds. Seek and
// StopStreaming work in a fixed order: stop the download, release the clients, put one new client
// in the list, start again. m_readLock keeps them apart from read and Size.
bool IsSpace(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

CHlsReader::CHlsReader(const WCHAR* url, int firstWarning, int repeatWarning, HRESULT* result,
                       int liveNoDataDelayMs, const WebfetchEnv* env, DWORD openLimitMs)
    : m_env(env ? *env : WebfetchEnv{}), m_openLimitMs(openLimitMs) {
    m_liveNoDataDelayMs = liveNoDataDelayMs;
    // With a live delay the first warning is switched off and the delay in whole seconds becomes
    // the repeat value: 4500 ms gives 4. CHttpSocket then sets m_bNoData instead of posting
    // events.
    if (liveNoDataDelayMs == 0) {
        m_warnings[0] = firstWarning;
        m_warnings[1] = repeatWarning;
    } else {
        m_warnings[0] = 0;
        m_warnings[1] = liveNoDataDelayMs / 1000;
    }
    if (!url) {
        *result = E_FAIL;
        return;
    }
    size_t begin = 0, end = Ravo_StrlenW(url);
    while (begin < end && IsSpace(url[begin])) ++begin;
    while (end > begin && IsSpace(url[end - 1])) --end;
    // One extra character holds the terminator. An address of spaces alone becomes an empty string
    // here and fails later, when the socket is opened.
    m_url = static_cast<WCHAR*>(Ravo_Malloc((end - begin + 1) * sizeof(WCHAR)));
    if (!m_url) {
        *result = E_OUTOFMEMORY;
        return;
    }
    std::memcpy(m_url, url + begin, (end - begin) * sizeof(WCHAR));
    m_url[end - begin] = 0;
    *result = S_OK;
}

CHlsReader::~CHlsReader() {
    StopDownload();
    ReleaseClients();
    // For HLS the clients are left to ReleaseClients, and m_pHttpS is just one of them; deleting
    // it here as well would free it twice.
    if (!m_bHls) delete m_pHttpS;
    m_pHttpS = nullptr;
    m_pM3u8Mgr.reset();
    Ravo_Free(m_url);
}

HRESULT CHlsReader::init() {
    if (!m_url) return E_FAIL;
    HRESULT hr = E_FAIL;
    CHttpSocket* s = CHttpSocket::createNew(m_url, &hr, m_warnings, &m_bNoData, HTTP_MODE_PLAIN,
                                            &m_env, m_openLimitMs);
    if (FAILED(hr) || !s) {
        // createNew can return an object together with a failure code, so it has to be deleted on
        // this path too.
        delete s;
        return FAILED(hr) ? hr : E_FAIL;
    }
    LONGLONG received = 0;
    LONGLONG total = s->Size(&received);
    bool known = !s->LengthUnknown();
    // A body known to be no longer than kPlaylistProbe is not probed and is opened as a plain
    // resource.
    if (!(known && total <= static_cast<LONGLONG>(kPlaylistProbe))) {
        // Wait for more than 11 bytes; a finished download of fewer is probed as it is.
        for (;;) {
            total = s->Size(&received);
            if (received > kProbeWait || s->DownloadFinished()) break;
            // The limit counts silence, not total time: a slow server that keeps sending does not
            // run into it.
            if (s->SinceLastData() > m_openLimitMs) {
                SINK_TRACE(1, 100, "get http data failed 1.\n");
                delete s;
                return E_FAIL;
            }
            Ravo_Sleep(1);
        }
        if (received == 0) {
            // Finished without a byte: nothing to play.
            SINK_TRACE(1, 100, "get http data failed 1.\n");
            delete s;
            return E_FAIL;
        }
        // The additional zero byte ends the text for strstr, even when the whole probe length is
        // filled.
        BYTE head[kPlaylistProbe + 1] = {};
        DWORD want = received < static_cast<LONGLONG>(kPlaylistProbe)
                         ? static_cast<DWORD>(received)
                         : static_cast<DWORD>(kPlaylistProbe);
        DWORD got = 0;
        HRESULT r = want > 0 ? s->read(head, 0, want, &got) : S_OK;
        if (r != HTTP_READ_ALL && !(r == HTTP_READ_END && got == want)) {
            SINK_TRACE(1, 101, "get http data failed.\n");
            delete s;
            return E_FAIL;
        }
        // The tag may stand anywhere in the probed bytes, so a byte order mark or blank line
        // before it does no harm.
        m_bHls = std::strstr(reinterpret_cast<char*>(head), "#EXTM3U") != nullptr;
    }
    if (m_bHls) return OpenPlaylist(s);
    m_nContentKind = s->ContentKind();
    // A resource of unknown length is live.
    m_bLive = s->LengthUnknown();
    m_pHttpS = s;
    m_bInited = true;
    return S_OK;
}

// Takes ownership of the probe client and deletes it at once, because the playlist is fetched
// again as a whole by ParsePlaylist.
HRESULT CHlsReader::OpenPlaylist(CHttpSocket* probe) {
    delete probe;
    std::string url = win32::Utf16ToUtf8(m_url);
    int multiScreen = ReadSettingInt(m_env.settingsFolder, "Webfetch", SettingsReach::NextSection,
                                     "MultiScreenMode", 0);
    HRESULT hr = E_FAIL;
    m_pM3u8Mgr = ParsePlaylist(url, HttpPlaylistFetch(m_env), multiScreen, &hr);
    if (!m_pM3u8Mgr) return FAILED(hr) ? hr : E_FAIL;
    const auto& variants = m_pM3u8Mgr->Variants();
    m_bandwidths.clear();
    for (const auto& v : variants) m_bandwidths.push_back(v->bandwidth);
    // Highest first, so front() is the starting choice when there are several variants.
    std::sort(m_bandwidths.begin(), m_bandwidths.end(), std::greater<int>());
    if (variants.size() >= 2) {
        m_pM3u8Mgr->SetBandWidth(m_bandwidths.front());
        m_bandwidthChoice = m_bandwidths.front();
    }
    // -1 closes the list that GetBandWidths hands out; SetBandWidth stores that value without
    // switching the variant.
    m_bandwidths.push_back(-1);
    CRendition* rendition = m_pM3u8Mgr->Current()->rendition.get();
    if (rendition->IsLive() && rendition->SegmentCount() > 2) {
        // Live playback starts at the second-last listed segment.
        std::string skipped;
        // With 10 segments i runs from 8 down to 1, so eight are skipped and the next GetNext
        // gives the ninth.
        for (size_t i = rendition->SegmentCount() - 2; i > 0; --i) m_pM3u8Mgr->GetNext(&skipped);
    }
    std::string segment;
    hr = m_pM3u8Mgr->GetNext(&segment);
    // Waiting is passed on as its own result, so the caller can tell it from a failure. m_bInited
    // is still false then.
    if (hr == HLS_NEXT_WAIT) return HLS_NEXT_WAIT;
    if (FAILED(hr)) return E_FAIL;
    CHttpSocket* client = OpenSegment(segment);
    if (!client) return E_FAIL;
    {
        std::lock_guard<std::mutex> g(m_listLock);
        m_HttpList.push_back(client);
        m_pHttpS = client;
    }
    m_nContentKind = kHlsContentKind;
    m_bLive = m_pM3u8Mgr->IsLiveStream();
    m_bInited = true;
    StartDownload();
    return S_OK;
}

HRESULT CHlsReader::read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* bytesRead) {
    std::lock_guard<std::mutex> g(m_readLock);
    DWORD dummy = 0;
    if (!bytesRead) bytesRead = &dummy;
    *bytesRead = 0;
    if (!m_bInited) {
        SINK_TRACE(1, 102, "error! not inited\n");
        return E_FAIL;
    }
    if (!m_bHls) return m_pHttpS->read(buffer, position, length, bytesRead);
    return ReadHls(buffer, position, length, bytesRead);
}

HRESULT CHlsReader::Seek(LONGLONG time, LONGLONG* resultTime, LONGLONG* resultPosition,
                         int* seekMode) {
    std::lock_guard<std::mutex> g(m_readLock);
    if (!m_bInited) {
        SINK_TRACE(1, 102, "error! not inited\n");
        return E_FAIL;
    }
    if (!m_bHls || m_bLive) return E_FAIL;  // plain resources seek by position
    m_bSeeking = true;
    StopDownload();
    ReleaseClients();
    CRendition* rendition = m_pM3u8Mgr->Current()->rendition.get();
    rendition->Rewind();
    HlsSegment segment;
    LONGLONG duration = 0, offset = 0;
    HRESULT hr = rendition->Seek(time, &segment, &duration, &offset);
    CHttpSocket* client = nullptr;
    // The rendition's Seek also returns S_OK for a time past the end and leaves the segment as it
    // was, so the empty address is what shows that nothing matched.
    if (hr == S_OK && segment.url[0]) {
        client = OpenSegment(segment.url);
        if (client) {
            std::lock_guard<std::mutex> l(m_listLock);
            // If the wanted segment does not open, the following ones are tried, since Seek has
            // already moved the rendition past it.
            m_HttpList.push_back(client);
        } else if (NextSegmentForReading() == S_OK) {
            client = m_HttpList.front();
        }
    }
    if (!client) {
        m_bSeeking = false;
        return E_FAIL;
    }
    // The result is the start of the segment, not the requested time: 25 s with an offset of 5 s
    // gives 20 s.
    if (resultTime) *resultTime = time - offset;
    if (resultPosition) *resultPosition = 0;
    if (seekMode) *seekMode = 2;
    m_pHttpS = m_HttpList.front();
    m_bDownLoadFinished = false;
    StartDownload();
    m_bSeeking = false;
    // Byte positions count from 0 again at the new segment. m_readLock is still held, so no read
    // mixes the old base with the new list.
    LengthOfBefore = 0;
    return S_OK;
}

HRESULT CHlsReader::StartStreaming() {
    // From here on ReadHls deletes the segments that the position has passed; before it, they stay
    // and can be read again.
    m_bStarted = true;
    return S_OK;
}

// Puts an HLS stream back at its first listed segment, so that positions start from 0 again. A
// plain resource keeps its client and its data.
void CHlsReader::StopStreaming() {
    std::lock_guard<std::mutex> g(m_readLock);
    if (m_bHls && m_pM3u8Mgr) {
        StopDownload();
        ReleaseClients();
        m_pM3u8Mgr->Current()->rendition->Rewind();
        std::string url;
        if (m_pM3u8Mgr->GetNext(&url) != HLS_NEXT_SEGMENT) return;
        CHttpSocket* client = OpenSegment(url);
        if (!client) return;
        {
            std::lock_guard<std::mutex> l(m_listLock);
            m_HttpList.push_back(client);
            m_pHttpS = client;
        }
        StartDownload();
    }
    m_bStarted = false;
    LengthOfBefore = 0;
}

HRESULT CHlsReader::SetBandWidth(int bitsPerSecond) {
    m_bandwidthChoice = bitsPerSecond;
    if (!m_bHls || bitsPerSecond == -1) return S_OK;
    if (!m_pM3u8Mgr) return E_FAIL;
    return m_pM3u8Mgr->SetBandWidth(bitsPerSecond);
}

// Called with null values it reports how many entries there are; otherwise *count is the room in
// values on entry and the number copied on return.
HRESULT CHlsReader::GetBandWidths(int* count, int* values) {
    if (!count) return E_POINTER;
    const int n = static_cast<int>(m_bandwidths.size());
    if (!values) {
        *count = n;
        return S_OK;
    }
    // A negative *count copies nothing.
    int copy = std::max(0, std::min(*count, n));
    for (int i = 0; i < copy; ++i) values[i] = m_bandwidths[static_cast<size_t>(i)];
    *count = copy;
    return S_OK;
}

int CHlsReader::CurrentBandwidth() const {
    return m_pM3u8Mgr && m_pM3u8Mgr->Current() ? m_pM3u8Mgr->Current()->bandwidth : 0;
}

LONGLONG CHlsReader::Size(LONGLONG* available) {
    std::lock_guard<std::mutex> g(m_readLock);
    if (available) *available = 0;
    if (!m_pHttpS) return 0;
    LONGLONG received = 0;
    LONGLONG total = m_pHttpS->Size(&received);
    if (available) *available = received;
    // The total of an HLS stream is reported as the largest value, while *available covers the
    // current segment client alone.
    if (m_bHls) return 0x7FFFFFFFFFFFFFFFLL;
    return total < 0 ? 0x7FFFFFFFFFFFFFFFLL : total;
}

// Gives -1 for a plain resource, 0 without a current rendition and the largest value for live.
// Otherwise the seconds are cut to a whole number before scaling to 100 ns units: 12.7 s gives
// 120000000.
void CHlsReader::GetDuration(LONGLONG* duration) {
    if (!duration) return;
    if (!m_bHls) {
        *duration = -1;
        return;
    }
    HlsVariant* current = m_pM3u8Mgr ? m_pM3u8Mgr->Current() : nullptr;
    if (!current || !current->rendition) {
        *duration = 0;
    } else if (current->rendition->IsLive()) {
        *duration = 0x7FFFFFFFFFFFFFFFLL;
    } else {
        *duration = static_cast<LONGLONG>(current->rendition->TotalDuration()) * 10000000;
    }
}
