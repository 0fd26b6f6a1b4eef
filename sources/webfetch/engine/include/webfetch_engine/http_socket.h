// The HTTP client: downloads one resource into a ring buffer on a thread of
// its own and serves positional reads from it.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "com/com.h"  // result codes
#include "webfetch_engine/engine_env.h"
#include "webfetch_engine/http_text.h"
#include "webfetch_engine/mem_ring.h"
#include "webfetch_engine/tcp_link.h"

enum HttpMode : int { HTTP_MODE_PLAIN = 0, HTTP_MODE_PLAYLIST = 1, HTTP_MODE_SEGMENT = 2 };

// Answers of CHttpSocket::read besides E_FAIL and E_INVALIDARG.
enum HttpReadStatus : HRESULT {
    HTTP_READ_ALL = 0,
    HTTP_READ_FAILED = 1,
    HTTP_READ_END = 3,
    HTTP_READ_NOT_YET = 4
};

class CHttpSocket {
public:
    static constexpr DWORD kOpenLimitMs =
        20000;  // open steps give up after this long without progress
    static constexpr DWORD kScratchSize = 128000;
    static constexpr int kStatusRetries = 6;
    static constexpr int kResumeRetries = 4;
    static constexpr DWORD kConnectTimeoutMs = 6000;
    static constexpr size_t kMaxLocation = 2048;
    // Ring of a segment of unknown length: eleven of them at a time must not
    // each hold a whole download window.
    static constexpr LONGLONG kUnknownSegmentWindow = 16000000;

    // warnings: {first, repeat} in seconds, or null for 60 and 60. ownerNoData
    // is the owner's no-data flag (set for stalled live segments), or null.
    static CHttpSocket* createNew(const WCHAR* url, HRESULT* result, const int* warnings,
                                  std::atomic<bool>* ownerNoData, int mode, const WebfetchEnv* env,
                                  DWORD openLimitMs = kOpenLimitMs);
    virtual ~CHttpSocket();

    HRESULT read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual);
    LONGLONG Size(LONGLONG* received);
    DWORD Speed();

    int ContentKind() const { return m_nContentKind; }
    bool DownloadFinished() const { return m_bDownLoadFinished.load(); }
    bool Http10() const { return m_bHttp10.load(); }
    bool LengthUnknown() const { return m_bLengthUnknown.load(); }
    // Milliseconds since bytes last arrived.
    DWORD SinceLastData() const;
    DWORD OpenLimitMs() const { return m_openLimitMs; }
    // Bytes of stream the ring can hold at once.
    LONGLONG RingSize() const;

    CHttpSocket(const CHttpSocket&) = delete;
    CHttpSocket& operator=(const CHttpSocket&) = delete;

private:
    CHttpSocket(const WCHAR* url, HRESULT* result, const int* warnings,
                std::atomic<bool>* ownerNoData, int mode, const WebfetchEnv* env,
                DWORD openLimitMs);

    HRESULT Open();
    bool SetUrl(const WCHAR* url);
    int ReadHeader();
    int SendWithRetries(LONGLONG start);
    int SendRequest(LONGLONG start);
    bool TakeBodyHeaders(int status, LONGLONG start, bool first);
    bool MakeRing(LONGLONG start);
    void StartThread();
    void StopThread();
    void DownloadThread();
    int Receive(char* buffer, DWORD size);
    void OnData(const BYTE* data, DWORD length);
    void Store(const BYTE* data, DWORD length);
    void CheckWarnings();
    bool Resume(LONGLONG position);
    void Restart(LONGLONG position);
    void Probe();
    HRESULT ProbeRead(BYTE* buffer, DWORD length, DWORD* actual);
    void Post(DWORD code);

    const int m_mode;
    const WebfetchEnv m_env;
    const DWORD m_openLimitMs;
    std::atomic<bool>* const m_pOwnerNoData;
    WCHAR* m_url = nullptr;
    http_text::UrlParts m_parts = {};
    CTcpLink m_link;
    char m_request[http_text::kRequestSize];
    char m_header[http_text::kHeaderSize];

    std::atomic<LONGLONG> m_nLenTotal{-1};
    std::atomic<bool> m_bLengthUnknown{false};
    std::atomic<LONGLONG> m_nLenAvailable{0};
    std::atomic<bool> m_bChunked{false};
    std::atomic<bool> m_bHttp10{false};
    std::atomic<bool> m_bConnectionEstablished{false};
    std::atomic<bool> m_bReconnecting{false};
    std::atomic<bool> m_bRestarting{false};
    std::atomic<bool> m_bDownLoadFinished{false};

    // Chunk framing, on the download thread.
    enum class ChunkState { SizeLine, Data, DataEnd, Raw };
    ChunkState m_chunkState = ChunkState::SizeLine;
    LONGLONG m_llChunkSize = 0;
    char m_chunkLine[101] = {};
    size_t m_chunkLineLength = 0;
    int m_chunkEndLeft = 0;
    LONGLONG m_llSkip =
        0;  // body bytes before the asked position, from a server that ignored Range
    bool m_bBodyEnded = false;

    CMem* m_pMem = nullptr;
    int m_nRetry = 0;
    int m_firstWarning = 60;
    int m_repeatWarning = 60;
    bool m_bWarningOut = false;
    std::atomic<DWORD> m_lastDataTick{0};
    std::atomic<DWORD> m_startTick{0};
    std::atomic<DWORD> m_endTick{0};
    std::atomic<bool> m_bStarted{false};
    std::thread m_thread;
    std::atomic<bool> m_exit{false};
    int m_nContentKind = 0;
    std::mutex m_readLock;  // readers, and the restart they may cause
};
