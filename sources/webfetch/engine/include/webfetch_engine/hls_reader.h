// The reader of one http:// URL: a plain resource through one HTTP client.
// Playlists are recognised and refused for now.
#pragma once

#include <atomic>
#include <mutex>

#include "webfetch_engine/http_socket.h"

class CHlsReader {
public:
    static constexpr size_t kPlaylistProbe = 10;
    static constexpr LONGLONG kProbeWait = 11;  // bytes to wait for before probing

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

    CHlsReader(const CHlsReader&) = delete;
    CHlsReader& operator=(const CHlsReader&) = delete;

private:
    WCHAR* m_url = nullptr;
    WebfetchEnv m_env;
    DWORD m_openLimitMs;
    CHttpSocket* m_pHttpS = nullptr;
    bool m_bHls = false;
    int m_nContentKind = 0;
    bool m_bStarted = false;
    bool m_bLive = false;
    bool m_bInited = false;
    int m_warnings[2];
    int m_bandwidthChoice = 0;
    std::atomic<bool> m_bNoData{false};
    std::mutex m_readLock;
};
