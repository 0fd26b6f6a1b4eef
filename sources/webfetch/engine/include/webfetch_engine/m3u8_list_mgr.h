// Fetching HLS playlists and the variants of one stream: a master playlist
// becomes one rendition per variant, a media playlist one variant alone.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "webfetch_engine/engine_env.h"
#include "webfetch_engine/hls_rendition.h"

class CHttpSocket;

constexpr DWORD kPlaylistStallMs = 20000;  // a fetch without new bytes this long fails

// Fetches a whole playlist (at most hls::kMaxPlaylistBytes) through client,
// or a client of its own when client is null. Fails when stop is set, when
// no byte came for stallMs, or past the cap.
HRESULT readM3U2(const std::string& url, std::string* text, CHttpSocket* client,
                 const WebfetchEnv* env, const std::atomic<bool>& stop,
                 DWORD stallMs = kPlaylistStallMs);

struct HlsVariant {
    std::unique_ptr<CRendition> rendition;
    int bandwidth = 0;
    int programId = 0;
};

class CM3U8ListMgr {
public:
    explicit CM3U8ListMgr(std::string url) : m_url(std::move(url)) {}

    // Makes the first variant with exactly this bandwidth current, at the
    // sequence number the old one would hand out next.
    HRESULT SetBandWidth(int bitsPerSecond);
    // With values null: count = the number of variants; else copies at most
    // count bandwidths in playlist order and sets count.
    HRESULT GetBandwidths(int* count, int* values) const;
    bool IsLiveStream() const;
    HRESULT GetNext(std::string* url);

    HlsVariant* Current() const { return m_current.load(); }
    const std::vector<std::unique_ptr<HlsVariant>>& Variants() const { return m_variants; }
    void Add(std::unique_ptr<HlsVariant> variant);

private:
    std::string m_url;
    std::vector<std::unique_ptr<HlsVariant>> m_variants;
    std::atomic<HlsVariant*> m_current{nullptr};  // switched while the download thread reads it
};

// Fetches and parses one media playlist; null on failure (*error says why).
std::unique_ptr<CRendition> parseVariant(const std::string& url, double defaultTarget,
                                         const PlaylistFetch& fetch, int multiScreenMode,
                                         HRESULT* error);

// Fetches url and builds the manager; null on failure (*error says why:
// E_FAIL, or hls::HLS_E_UNSUPPORTED for a playlist this reader cannot play).
std::unique_ptr<CM3U8ListMgr> ParsePlaylist(const std::string& url, const PlaylistFetch& fetch,
                                            int multiScreenMode, HRESULT* error);

// The fetch over the engine's HTTP client.
PlaylistFetch HttpPlaylistFetch(const WebfetchEnv& env);
