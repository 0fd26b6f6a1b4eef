// The http:// reader, plain resources.
#include "webfetch_engine/hls_reader.h"

#include <cstring>

#include "ravobase/runtime.h"
#include "ravobase/sync.h"
#include "sourcecommon/trace_sink.h"

namespace {

bool IsSpace(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

CHlsReader::CHlsReader(const WCHAR* url, int firstWarning, int repeatWarning, HRESULT* result,
                       int liveNoDataDelayMs, const WebfetchEnv* env, DWORD openLimitMs)
    : m_env(env ? *env : WebfetchEnv{}), m_openLimitMs(openLimitMs) {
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
    delete m_pHttpS;
    Ravo_Free(m_url);
}

HRESULT CHlsReader::init() {
    if (!m_url) return E_FAIL;
    HRESULT hr = E_FAIL;
    CHttpSocket* s = CHttpSocket::createNew(m_url, &hr, m_warnings, &m_bNoData, HTTP_MODE_PLAIN,
                                            &m_env, m_openLimitMs);
    if (FAILED(hr) || !s) {
        delete s;
        return FAILED(hr) ? hr : E_FAIL;
    }
    LONGLONG received = 0;
    LONGLONG total = s->Size(&received);
    bool known = !s->LengthUnknown();
    if (!(known && total <= static_cast<LONGLONG>(kPlaylistProbe))) {
        // Wait for more than 11 bytes; a finished download of fewer is probed as it is.
        for (;;) {
            total = s->Size(&received);
            if (received > kProbeWait || s->DownloadFinished()) break;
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
        m_bHls = std::strstr(reinterpret_cast<char*>(head), "#EXTM3U") != nullptr;
    }
    if (m_bHls) {
        // Playlists are not played by this reader yet.
        delete s;
        return E_NOTIMPL;
    }
    m_nContentKind = s->ContentKind();
    // A resource of unknown length is live.
    m_bLive = s->LengthUnknown();
    m_pHttpS = s;
    m_bInited = true;
    return S_OK;
}

HRESULT CHlsReader::read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* bytesRead) {
    std::lock_guard<std::mutex> g(m_readLock);
    if (!m_bInited) {
        SINK_TRACE(1, 102, "error! not inited\n");
        return E_FAIL;
    }
    return m_pHttpS->read(buffer, position, length, bytesRead);
}

HRESULT CHlsReader::Seek(LONGLONG, LONGLONG*, LONGLONG*, int*) {
    if (!m_bInited) {
        SINK_TRACE(1, 102, "error! not inited\n");
        return E_FAIL;
    }
    return E_FAIL;  // plain resources seek by position
}

HRESULT CHlsReader::StartStreaming() {
    m_bStarted = true;
    return S_OK;
}

void CHlsReader::StopStreaming() { m_bStarted = false; }

HRESULT CHlsReader::SetBandWidth(int bitsPerSecond) {
    m_bandwidthChoice = bitsPerSecond;
    return S_OK;
}

HRESULT CHlsReader::GetBandWidths(int* count, int* values) {
    if (!count) return E_POINTER;
    if (!values) {
        *count = 0;
        return S_OK;
    }
    *count = 0;
    return S_OK;
}

LONGLONG CHlsReader::Size(LONGLONG* available) {
    if (available) *available = 0;
    if (!m_pHttpS) return 0;
    LONGLONG total = m_pHttpS->Size(available);
    return total < 0 ? 0x7FFFFFFFFFFFFFFFLL : total;
}

void CHlsReader::GetDuration(LONGLONG* duration) {
    if (duration) *duration = -1;
}
