// The reader of one http:// URL: a plain resource through one HTTP client,
// or an HLS stream whose segments are downloaded one after the other and
// read as one byte stream with a mark where each segment begins.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webfetch_engine/http_socket.h"
#include "webfetch_engine/m3u8_list_mgr.h"
#include "webfetch_engine/stop_signal.h"

// The content kind of an HLS stream.
constexpr int kHlsContentKind = 9;
// A complete read whose bytes hold the start of a segment at byte n answers
// (n << 8) | kHlsSegmentMark.
constexpr HRESULT kHlsSegmentMark = 0x12;

class CHlsReader {
public:
    static constexpr size_t kPlaylistProbe = 10;
    static constexpr LONGLONG kProbeWait = 11;  // bytes to wait for before probing
    static constexpr size_t kMaxClients = 11;   // segment clients at a time
    static constexpr DWORD kBandwidthMargin = 100000;

    CHlsReader(const WCHAR* url, int firstWarning, int repeatWarning, HRESULT* result,
               int liveNoDataDelayMs, const WebfetchEnv* env,
               DWORD openLimitMs = CHttpSocket::kOpenLimitMs);
    ~CHlsReader();

    HRESULT init();
    HRESULT read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* bytesRead);
    HRESULT Seek(LONGLONG time, LONGLONG* resultTime, LONGLONG* resultPosition, int* seekMode);
    HRESULT StartStreaming();
    void StopStreaming();
    HRESULT SetBandWidth(int bitsPerSecond);
    HRESULT GetBandWidths(int* count, int* values);
    LONGLONG Size(LONGLONG* available);
    void GetDuration(LONGLONG* duration);

    bool Inited() const { return m_bInited; }
    bool IsHls() const { return m_bHls; }
    bool IsLive() const { return m_bLive; }
    int ContentKind() const { return m_nContentKind; }
    bool NoData() const { return m_bNoData.load(); }
    void ClearNoData() { m_bNoData = false; }
    // The bandwidth of the variant played now (0 when not HLS).
    int CurrentBandwidth() const;
    // What SetBandWidth chose last: a bandwidth, or -1 for the automatic choice.
    int BandwidthChoice() const { return m_bandwidthChoice.load(); }

    CHlsReader(const CHlsReader&) = delete;
    CHlsReader& operator=(const CHlsReader&) = delete;

private:
    HRESULT OpenPlaylist(CHttpSocket* probe);
    CHttpSocket* OpenSegment(const std::string& url);
    HRESULT NextSegmentForReading();
    void StartDownload();
    void StopDownload();
    void DownloadThread();
    bool TakeNextSegment();
    void Adapt(DWORD speed);
    void StallWatch();
    void ResetStallWatch();
    void ReleaseClients();
    HRESULT ReadHls(BYTE* buffer, LONGLONG position, DWORD length, DWORD* bytesRead);
    HRESULT DropClientsBefore(LONGLONG* relative);
    HRESULT CheckAvailable(LONGLONG relative, DWORD length);

    WCHAR* m_url = nullptr;
    WebfetchEnv m_env;
    DWORD m_openLimitMs;
    int m_warnings[2];
    int m_liveNoDataDelayMs = 0;

    // Lock order: read lock, then take lock, then list lock.
    std::mutex m_readLock;  // reads, seeks and stops
    std::mutex m_takeLock;  // taking a segment and appending its client, so they stay in order
    std::mutex m_listLock;  // m_HttpList, between the reader and the download thread
    std::deque<CHttpSocket*> m_HttpList;
    CHttpSocket* m_pHttpS = nullptr;
    std::unique_ptr<CM3U8ListMgr> m_pM3u8Mgr;

    bool m_bHls = false;
    int m_nContentKind = 0;
    bool m_bStarted = false;
    bool m_bSeeking = false;
    LONGLONG LengthOfBefore = 0;
    bool m_bLive = false;
    bool m_bInited = false;
    std::atomic<int> m_bandwidthChoice{0};
    std::vector<int> m_bandwidths;  // highest first, then -1
    std::atomic<bool> m_bNoData{false};
    std::atomic<bool> m_bDownLoadFinished{false};

    // Stall watch, on the thread that finds no next segment.
    std::mutex m_stallLock;
    DWORD m_lastUpdateTick = 0;
    bool m_firstWarningPending = true;

    CStopSignal m_stop;
    std::thread m_downloadThread;
};
