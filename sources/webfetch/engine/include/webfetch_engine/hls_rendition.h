// One media playlist: its segments with their sequence numbers, the next
// segment to hand out, seeking by time and, for a live playlist, a reload
// thread that merges each new text into the list.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "webfetch_engine/hls_playlist.h"
#include "webfetch_engine/stop_signal.h"

// Fetches a playlist's whole text; stop, when set, cuts the fetch short.
using PlaylistFetch = std::function<HRESULT(const std::string& url, const std::atomic<bool>& stop,
                                            std::string* text)>;

// Answers of CRendition::GetNext besides E_FAIL.
enum HlsNextStatus : HRESULT { HLS_NEXT_SEGMENT = 0, HLS_NEXT_WAIT = 1 };

class CRendition {
public:
    static constexpr DWORD kMinReloadMs = 500;  // however short the segments
    static constexpr DWORD kUnlistedReloadMs = 10000;
    static constexpr DWORD kReparseRetryMs = 100;

    // Takes the walk's segments; a live rendition starts its reload thread.
    CRendition(std::string url, hls::MediaWalk walk, PlaylistFetch fetch, int multiScreenMode);
    ~CRendition();

    HRESULT GetNext(std::string* url);
    // time in 100 ns; fills the chosen segment, its duration and the offset
    // into it (100 ns). Past the end nothing changes; the answer is S_OK.
    HRESULT Seek(LONGLONG time, HlsSegment* segment, LONGLONG* duration, LONGLONG* offset);
    void Rewind();
    DWORD CurrentSeq();
    // Hands out seq next (a variant switch at the same sequence number).
    void MoveTo(DWORD seq);

    bool IsLive() const { return m_bLiveStream; }
    double TotalDuration();  // seconds; -1 when live
    double TargetDuration();
    size_t SegmentCount();
    DWORD StartSeq();
    DWORD EndSeq();
    // One reload step on a given text (what the reload thread does after
    // each fetch).
    void Merge(const std::string& text);

    CRendition(const CRendition&) = delete;
    CRendition& operator=(const CRendition&) = delete;

private:
    void ReloadThread();
    bool LoadM3UFile();
    bool ReParse();
    DWORD ReloadWaitMs();

    const std::string m_url;
    const PlaylistFetch m_fetch;
    const int m_multiScreenMode;
    const bool m_bLiveStream;

    std::mutex m_lock;  // everything below
    std::string m_keptText;
    HlsSegmentList m_pSegments;
    size_t m_position = 0;  // next on-demand entry
    DWORD m_currentSeq = 0;
    DWORD m_startSeq = 0;
    DWORD m_endSeq = 0;
    double m_totalDuration = -1;
    double m_targetDuration = 0;
    bool m_reparse = false;

    CStopSignal m_stop;
    std::thread m_reloadThread;
};
