// The HLS download thread: one client per segment, the automatic variant
// choice, and the watch over live playlists that stop growing.
#include <string>

#include "ravobase/sync.h"
#include "sourcecommon/trace_sink.h"
#include "webfetch_engine/hls_reader.h"
#include "win32/text.h"
#include "win32/time.h"

CHttpSocket* CHlsReader::OpenSegment(const std::string& url) {
    std::u16string wide = win32::Utf8ToUtf16(url);
    HRESULT hr = E_FAIL;
    CHttpSocket* client = CHttpSocket::createNew(wide.c_str(), &hr, m_warnings, &m_bNoData,
                                                 HTTP_MODE_SEGMENT, &m_env, m_openLimitMs);
    if (FAILED(hr) || !client) {
        SINK_TRACE(2, 170, "failed to create CHttpSocket: %s\n", url.c_str());
        delete client;
        return nullptr;
    }
    return client;
}

void CHlsReader::ResetStallWatch() {
    std::lock_guard<std::mutex> g(m_stallLock);
    m_lastUpdateTick = 0;
    m_firstWarningPending = true;
}

void CHlsReader::StallWatch() {
    std::lock_guard<std::mutex> g(m_stallLock);
    const DWORD now = timeGetTime();
    if (m_lastUpdateTick == 0) {
        m_lastUpdateTick = now;
        return;
    }
    const DWORD elapsed = now - m_lastUpdateTick;
    if (m_liveNoDataDelayMs == 0) {
        if (m_firstWarningPending && elapsed > static_cast<DWORD>(m_warnings[0]) * 1000) {
            SINK_TRACE(2, 171, "%d ms no hls segment update, signal warnning for first time.\n",
                       static_cast<int>(elapsed));
            TracePostEvent(TRACE_EVENT_SEGMENTS_FIRST);
            m_firstWarningPending = false;
            m_lastUpdateTick = now;
        } else if (elapsed > static_cast<DWORD>(m_warnings[1]) * 1000) {
            SINK_TRACE(2, 172, "%d ms no hls segment update, signal warnning, not first time.\n",
                       static_cast<int>(elapsed));
            TracePostEvent(TRACE_EVENT_SEGMENTS_REPEAT);
            m_lastUpdateTick = now;
        }
        return;
    }
    DWORD target = 10000;
    if (!m_bHls) {
        target = 0;
    } else if (m_pM3u8Mgr && m_pM3u8Mgr->Current() && m_pM3u8Mgr->Current()->rendition) {
        target = static_cast<DWORD>(m_pM3u8Mgr->Current()->rendition->TargetDuration() * 1000);
    }
    if (elapsed > static_cast<DWORD>(m_liveNoDataDelayMs) + target) {
        SINK_TRACE(2, 173, "%d ms no hls segment update, regarding as no data.\n",
                   static_cast<int>(elapsed));
        m_bNoData = true;
    }
}

HRESULT CHlsReader::NextSegmentForReading() {
    std::lock_guard<std::mutex> take(m_takeLock);
    for (;;) {
        std::string url;
        HRESULT r = m_pM3u8Mgr->GetNext(&url);
        if (r != HLS_NEXT_SEGMENT || url.empty()) {
            if (m_bLive) {
                StallWatch();
                SINK_TRACE(4, 174, "can't get next url\n");
                return HTTP_READ_NOT_YET;
            }
            SINK_TRACE(4, 175, "can't get next url, regards as end\n");
            return HTTP_READ_END;
        }
        ResetStallWatch();
        CHttpSocket* client = OpenSegment(url);
        if (!client) continue;
        std::lock_guard<std::mutex> g(m_listLock);
        m_HttpList.push_back(client);
        return S_OK;
    }
}

void CHlsReader::StartDownload() {
    if (m_downloadThread.joinable()) m_downloadThread.join();  // one that ended by itself
    m_stop.Reset();
    m_downloadThread = std::thread(&CHlsReader::DownloadThread, this);
}

void CHlsReader::StopDownload() {
    m_stop.Set();
    if (m_downloadThread.joinable()) m_downloadThread.join();
    m_stop.Reset();
}

void CHlsReader::ReleaseClients() {
    std::lock_guard<std::mutex> g(m_listLock);
    for (CHttpSocket* client : m_HttpList) delete client;
    m_HttpList.clear();
    if (m_bHls) m_pHttpS = nullptr;
}

void CHlsReader::Adapt(DWORD speed) {
    const int current = CurrentBandwidth();
    std::vector<int> variants(m_bandwidths.begin(), m_bandwidths.end() - 1);  // without -1
    const int choice = hls::AdaptBandwidth(speed, current, variants);
    if (choice == current) return;
    SINK_TRACE(3, 176, "curr speed: %d, switch to %d\n", static_cast<int>(speed), choice);
    m_pM3u8Mgr->SetBandWidth(choice);
}

// Takes the next segment for the download thread; false when there is none
// to come (the thread ends).
bool CHlsReader::TakeNextSegment() {
    std::lock_guard<std::mutex> take(m_takeLock);
    std::string url;
    HRESULT r = m_pM3u8Mgr->GetNext(&url);
    if (FAILED(r)) return false;
    if (r == HLS_NEXT_WAIT || url.empty()) {
        StallWatch();
        return true;
    }
    ResetStallWatch();
    CHttpSocket* client = OpenSegment(url);
    if (!client) return true;  // the next turn takes the following segment
    std::lock_guard<std::mutex> g(m_listLock);
    m_HttpList.push_back(client);
    return true;
}

void CHlsReader::DownloadThread() {
    m_bDownLoadFinished = false;
    Ravo_Sleep(1);
    bool stopped = false;
    while (!(stopped = m_stop.Wait(10))) {
        // The reader drops finished clients: look at the newest under the lock.
        bool any = false, finished = false;
        DWORD speed = 0;
        size_t count = 0;
        {
            std::lock_guard<std::mutex> g(m_listLock);
            count = m_HttpList.size();
            if (count) {
                any = true;
                finished = m_HttpList.back()->DownloadFinished();
                if (finished) speed = m_HttpList.back()->Speed();
            }
        }
        bool more = true;
        if (!any) {
            more = TakeNextSegment();
        } else if (finished) {
            if (m_bandwidthChoice.load() == -1) Adapt(speed);
            if (count < kMaxClients) more = TakeNextSegment();
        }
        if (!more) break;
        Ravo_Sleep(1);
    }
    if (stopped) SINK_TRACE(4, 177, "CHlsReader::DownLoadThreadProc receive exit thread event\n");
    if (!(stopped && m_bSeeking)) m_bDownLoadFinished = true;
}
