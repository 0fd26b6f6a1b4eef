// A media playlist's segment bookkeeping and its live reloads.
#include "webfetch_engine/hls_rendition.h"

#include "sourcecommon/trace_sink.h"

// Holds the segments of one media playlist and hands out their addresses in order. An on-demand
// list stays fixed and is walked by m_position; a live one is walked by m_currentSeq while
// ReloadThread fetches the playlist again and Merge drops entries that left it and appends new
// ones. m_lock guards this state but is not held during a fetch, so GetNext does not wait for the
// network.
CRendition::CRendition(std::string url, hls::MediaWalk walk, PlaylistFetch fetch,
                       int multiScreenMode)
    : m_url(std::move(url)),
      m_fetch(std::move(fetch)),
      m_multiScreenMode(multiScreenMode),
      m_bLiveStream(walk.live) {
    m_pSegments = std::move(walk.segments);
    m_targetDuration = walk.targetDuration;
    if (!m_pSegments.empty()) {
        m_startSeq = m_currentSeq = m_pSegments.front()->sequence;
        // m_endSeq is one past the last number: segments 7 to 9 give start 7 and end 10.
        m_endSeq = m_pSegments.back()->sequence + 1;
    }
    if (!m_bLiveStream) {
        m_totalDuration = 0;
        for (const auto& s : m_pSegments) m_totalDuration += s->duration;
    } else if (m_fetch) {
        // The thread starts last, when the fields it works on are filled.
        m_reloadThread = std::thread(&CRendition::ReloadThread, this);
    }
}

CRendition::~CRendition() {
    // The stop is set before the join: it ends the thread's waits, and its flag is handed to the
    // running fetch.
    m_stop.Set();
    if (m_reloadThread.joinable()) m_reloadThread.join();
}

HRESULT CRendition::GetNext(std::string* url) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_pSegments.empty()) {
        SINK_TRACE(4, 160, "CRendition::GetNext fail, m_pSegments->size() == 0\n");
        return HLS_NEXT_WAIT;
    }
    DWORD first = m_pSegments.front()->sequence;
    DWORD last = m_pSegments.back()->sequence;
    // Past the last segment a live list may still grow, so the caller waits; for an on-demand list
    // this is the end.
    if (m_currentSeq < first || m_currentSeq > last) return m_bLiveStream ? HLS_NEXT_WAIT : E_FAIL;
    // Indexing by number needs a list without gaps, so Merge numbers new entries onward from
    // m_endSeq.
    if (m_bLiveStream) {
        *url = m_pSegments[m_currentSeq - first]->url;
    } else {
        if (m_position >= m_pSegments.size()) {
            SINK_TRACE(4, 161, "CRendition::GetNext fail, the last segment\n");
            return E_FAIL;
        }
        *url = m_pSegments[m_position++]->url;
    }
    ++m_currentSeq;
    return HLS_NEXT_SEGMENT;
}

HRESULT CRendition::Seek(LONGLONG time, HlsSegment* segment, LONGLONG* duration, LONGLONG* offset) {
    if (m_bLiveStream) {
        SINK_TRACE(4, 162, "CRendition::Seek m_bLiveStream\n");
        return E_FAIL;
    }
    constexpr double kUnits = 10000000.0;
    std::lock_guard<std::mutex> g(m_lock);
    // Cut to whole seconds. With segments of 10 s each, a time of 12.5 s becomes 12 and selects
    // the second segment; the offset is still taken from the full time and is 2.5 s.
    const double second = static_cast<double>(time / 10000000);
    double start = 0;
    for (size_t i = 0; i < m_pSegments.size(); ++i) {
        const HlsSegment& s = *m_pSegments[i];
        if (start + s.duration > second) {
            if (segment) *segment = s;
            if (duration) *duration = static_cast<LONGLONG>(s.duration * kUnits);
            if (offset) *offset = time - static_cast<LONGLONG>(start * kUnits);
            // The caller opens the found segment itself, so GetNext has to go on with the one
            // after it.
            m_position = i + 1;
            m_currentSeq = m_position < m_pSegments.size() ? m_pSegments[m_position]->sequence
                                                           : s.sequence + 1;
            return S_OK;
        }
        start += s.duration;
    }
    // A time past the end changes neither the outputs nor the position.
    return S_OK;
}

void CRendition::Rewind() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_bLiveStream) {
        m_currentSeq = m_startSeq;
        return;
    }
    m_position = 0;
    if (!m_pSegments.empty()) m_currentSeq = m_pSegments.front()->sequence;
}

DWORD CRendition::CurrentSeq() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_currentSeq;
}

void CRendition::MoveTo(DWORD seq) {
    std::lock_guard<std::mutex> g(m_lock);
    m_currentSeq = seq;
    if (m_bLiveStream || m_pSegments.empty()) return;
    // The position stays inside the list whatever the other variant's number.
    DWORD first = m_pSegments.front()->sequence;
    // The comparison keeps the unsigned difference from wrapping: with first 5, seq 8 gives index
    // 3 and seq 2 gives 0.
    size_t index = seq > first ? seq - first : 0;
    m_position = index < m_pSegments.size() ? index : m_pSegments.size();
}

double CRendition::TotalDuration() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_totalDuration;
}

double CRendition::TargetDuration() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_targetDuration;
}

size_t CRendition::SegmentCount() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pSegments.size();
}

DWORD CRendition::StartSeq() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_startSeq;
}

DWORD CRendition::EndSeq() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_endSeq;
}

void CRendition::Merge(const std::string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    if (text == m_keptText) return;
    m_keptText = text;
    hls::MediaWalk walk;
    if (FAILED(hls::ParseMedia(text, m_url, m_targetDuration, &walk))) return;
    // A list without a media sequence counts from 0, as its first parse did:
    // known entries are skipped, new ones appended.
    const DWORD s = walk.hasSequence ? walk.firstSequence : 0;
    // The numbering went back behind the list. With a multi-screen mode set, ReloadThread is asked
    // for a full reparse; otherwise the held list stays.
    if (s < m_startSeq) {
        if (m_multiScreenMode != 0) m_reparse = true;
        return;
    }
    // With 10 to 14 held and a reload listing 12 to 16, skip is 3: entries 10 and 11 are removed,
    // 12 to 14 are kept, and 15 and 16 are appended.
    DWORD skip = s < m_endSeq ? m_endSeq - s : 0;
    size_t removed = 0;
    while (!m_pSegments.empty() && removed < static_cast<size_t>(s - m_startSeq)) {
        m_pSegments.erase(m_pSegments.begin());
        if (m_position > 0) --m_position;
        ++removed;
    }
    m_startSeq = m_endSeq = s;
    // A reader that fell behind is moved to the oldest number still listed.
    if (m_currentSeq < s) m_currentSeq = s;
    for (auto& segment : walk.segments) {
        if (skip > 0) {
            --skip;
            // Skipped entries are counted too, so the first new one gets its right number.
            ++m_endSeq;
            continue;
        }
        if (m_pSegments.size() >= hls::kMaxSegments) break;
        segment->sequence = m_endSeq++;
        m_pSegments.push_back(std::move(segment));
    }
    // Entries skipped as known but dropped above: the list starts at the
    // first one still held.
    if (!m_pSegments.empty()) m_startSeq = m_pSegments.front()->sequence;
}

bool CRendition::LoadM3UFile() {
    std::string text;
    if (FAILED(m_fetch(m_url, m_stop.Flag(), &text))) {
        SINK_TRACE(2, 163, "loadM3UFile readM3U2 failed\n");
        return false;
    }
    Merge(text);
    if (SegmentCount() == 0) {
        SINK_TRACE(2, 164, "loadM3UFile didn't get any segment\n");
        return false;
    }
    return true;
}

bool CRendition::ReParse() {
    std::string text;
    if (FAILED(m_fetch(m_url, m_stop.Flag(), &text))) return false;
    hls::MediaWalk walk;
    std::lock_guard<std::mutex> g(m_lock);
    if (FAILED(hls::ParseMedia(text, m_url, m_targetDuration, &walk)) || walk.segments.empty())
        return false;
    // The list is replaced only after a successful parse with segments in it. On failure the old
    // one stays and m_reparse remains set, so ReloadThread tries again.
    m_pSegments = std::move(walk.segments);
    m_keptText = text;
    m_position = 0;
    m_startSeq = m_currentSeq = m_pSegments.front()->sequence;
    m_endSeq = m_pSegments.back()->sequence + 1;
    m_reparse = false;
    return true;
}

DWORD CRendition::ReloadWaitMs() {
    std::lock_guard<std::mutex> g(m_lock);
    DWORD ms = kUnlistedReloadMs;
    for (const auto& s : m_pSegments) {
        if (s->sequence != m_startSeq) continue;
        // The wait is the first listed segment's duration in whole seconds, so 9.9 s gives 9000
        // ms, but not less than kMinReloadMs.
        ms = static_cast<DWORD>(static_cast<LONGLONG>(s->duration)) * 1000;
        break;
    }
    return ms < kMinReloadMs ? kMinReloadMs : ms;
}

void CRendition::ReloadThread() {
    while (!m_stop.IsSet()) {
        bool reparse;
        {
            std::lock_guard<std::mutex> g(m_lock);
            reparse = m_reparse;
        }
        if (reparse) {
            if (!ReParse() && m_stop.Wait(kReparseRetryMs)) return;
            continue;
        }
        // An empty list gets one load; if it is still empty after that, the thread ends.
        if (SegmentCount() == 0 && !LoadM3UFile()) return;
        if (m_stop.Wait(ReloadWaitMs())) return;
        // The result is not needed: a failed reload leaves the old list in place and is repeated
        // after the next wait.
        LoadM3UFile();
    }
}
