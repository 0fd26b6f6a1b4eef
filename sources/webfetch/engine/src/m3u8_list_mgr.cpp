// Playlist fetching and the variant list.
#include "webfetch_engine/m3u8_list_mgr.h"

#include <algorithm>

#include "ravobase/sync.h"
#include "sourcecommon/trace_sink.h"
#include "webfetch_engine/http_socket.h"
#include "win32/text.h"
#include "win32/time.h"

// Polls the client and appends bytes as they arrive. A client passed in stays the caller's;
// without one, a connection is opened from env and closed on return.
HRESULT readM3U2(const std::string& url, std::string* text, CHttpSocket* client,
                 const WebfetchEnv* env, const std::atomic<bool>& stop, DWORD stallMs) {
    text->clear();
    std::unique_ptr<CHttpSocket> own;
    if (!client) {
        std::u16string wide = win32::Utf8ToUtf16(url);
        HRESULT hr = E_FAIL;
        own.reset(
            CHttpSocket::createNew(wide.c_str(), &hr, nullptr, nullptr, HTTP_MODE_PLAYLIST, env));
        if (!own || FAILED(hr)) {
            SINK_TRACE(1, 165, "CHttpSocket::createNew failed: %s\n", url.c_str());
            return E_FAIL;
        }
        client = own.get();
    }
    LONGLONG got = 0;
    DWORD lastProgress = timeGetTime();
    for (;;) {
        if (stop.load()) return E_FAIL;
        LONGLONG received = 0;
        LONGLONG total = client->Size(&received);
        const bool known = !client->LengthUnknown();
        // A declared length over the limit is refused before its bytes are read. The later check
        // on got + ready covers responses whose length is unknown.
        if (known && total > static_cast<LONGLONG>(hls::kMaxPlaylistBytes)) break;
        if (known && got >= total) return S_OK;
        const bool finished = client->DownloadFinished();
        LONGLONG ready = received - got;
        if (ready > 0) {
            if (got + ready > static_cast<LONGLONG>(hls::kMaxPlaylistBytes)) break;
            DWORD want = static_cast<DWORD>(std::min<LONGLONG>(ready, 65536));
            // The string is grown to give read() room, then cut back to what actually came, so no
            // filler bytes remain after a short or failed read.
            text->resize(static_cast<size_t>(got) + want);
            DWORD actual = 0;
            HRESULT r =
                client->read(reinterpret_cast<BYTE*>(text->data()) + got, got, want, &actual);
            text->resize(static_cast<size_t>(got) + actual);
            if ((r == HTTP_READ_ALL || r == HTTP_READ_END) && actual > 0) {
                got += actual;
                lastProgress = timeGetTime();
                continue;
            }
            // Other results without data are not fatal; the loop waits and tries again until the
            // stall limit.
            if (r == E_FAIL) break;
        } else if (finished) {
            return S_OK;
        }
        // The limit counts from the last bytes received, not from the start, so a slow but steady
        // transfer may take longer. Unsigned subtraction stays right when the timer wraps: from
        // 0xFFFFFFF0 to 0x10 is 32 ms.
        if (timeGetTime() - lastProgress > stallMs) break;
        Ravo_Sleep(1);
    }
    SINK_TRACE(1, 166, "readM3U2 failed\n");
    text->clear();
    return E_FAIL;
}

// The environment is captured by copy, so the returned function may outlive the argument. Each
// call passes no client and thus opens its own connection.
PlaylistFetch HttpPlaylistFetch(const WebfetchEnv& env) {
    return [env](const std::string& url, const std::atomic<bool>& stop, std::string* text) {
        return readM3U2(url, text, nullptr, &env, stop);
    };
}

// The first variant added becomes the current one. The raw pointer stays valid when the vector
// grows, because only the owning pointers move.
void CM3U8ListMgr::Add(std::unique_ptr<HlsVariant> variant) {
    m_variants.push_back(std::move(variant));
    if (!m_current.load()) m_current = m_variants.front().get();
}

HRESULT CM3U8ListMgr::SetBandWidth(int bitsPerSecond) {
    HlsVariant* current = m_current.load();
    if (current && current->bandwidth == bitsPerSecond) return S_OK;
    auto it = std::find_if(m_variants.begin(), m_variants.end(),
                           [&](const auto& v) { return v->bandwidth == bitsPerSecond; });
    // An unknown bandwidth is not an error: the current variant stays and the caller still gets
    // S_OK.
    if (it == m_variants.end()) return S_OK;
    HlsVariant* next = it->get();
    // One rendition's lock, then the other's: never both.
    DWORD seq = current && current->rendition ? current->rendition->CurrentSeq() : 0;
    // The new rendition is moved to the old one's sequence number before it is published in
    // m_current, so a GetNext that picks it up continues from that position.
    if (next->rendition) next->rendition->MoveTo(seq);
    m_current = next;
    return S_OK;
}

// With null values only the number of variants is returned. Otherwise count gives the room in the
// array on entry and the number written on return; a negative count writes nothing and becomes 0.
HRESULT CM3U8ListMgr::GetBandwidths(int* count, int* values) const {
    if (!count) return E_POINTER;
    if (!values) {
        *count = static_cast<int>(m_variants.size());
        return S_OK;
    }
    int n = std::min<int>(*count, static_cast<int>(m_variants.size()));
    for (int i = 0; i < n; ++i) values[i] = m_variants[static_cast<size_t>(i)]->bandwidth;
    *count = n < 0 ? 0 : n;
    return S_OK;
}

bool CM3U8ListMgr::IsLiveStream() const {
    // The pointer is loaded once so that all three tests look at the same variant even if
    // SetBandWidth switches meanwhile.
    HlsVariant* current = m_current.load();
    return current && current->rendition && current->rendition->IsLive();
}

HRESULT CM3U8ListMgr::GetNext(std::string* url) {
    HlsVariant* current = m_current.load();
    if (!current || !current->rendition) return E_FAIL;
    return current->rendition->GetNext(url);
}

// Fetches and parses one media playlist. A null result comes with the reason in error.
std::unique_ptr<CRendition> parseVariant(const std::string& url, double defaultTarget,
                                         const PlaylistFetch& fetch, int multiScreenMode,
                                         HRESULT* error) {
    // This flag is never set, so a fetch made here cannot be cancelled through it.
    static const std::atomic<bool> kNoStop{false};
    std::string text;
    *error = fetch(url, kNoStop, &text);
    if (FAILED(*error)) return nullptr;
    hls::MediaWalk walk;
    *error = hls::ParseMedia(text, url, defaultTarget, &walk);
    if (FAILED(*error)) return nullptr;
    // An empty list is accepted only for a live stream, where segments can still appear on a later
    // reload.
    if (walk.segments.empty() && !walk.live) {
        *error = E_FAIL;
        return nullptr;
    }
    // A failed nothrow allocation gives null, which is then reported as E_OUTOFMEMORY.
    auto rendition = std::unique_ptr<CRendition>(
        new (std::nothrow) CRendition(url, std::move(walk), fetch, multiScreenMode));
    if (!rendition) *error = E_OUTOFMEMORY;
    return rendition;
}

std::unique_ptr<CM3U8ListMgr> ParsePlaylist(const std::string& url, const PlaylistFetch& fetch,
                                            int multiScreenMode, HRESULT* error) {
    static const std::atomic<bool> kNoStop{false};
    std::string text;
    *error = fetch(url, kNoStop, &text);  // the fetch logs its own failure
    if (FAILED(*error)) return nullptr;
    auto manager = std::make_unique<CM3U8ListMgr>(url);
    if (!hls::IsMasterPlaylist(text)) {
        auto variant = std::make_unique<HlsVariant>();
        // A plain media playlist becomes a single variant. parseVariant fetches the URL again; the
        // text read above only served to tell the two kinds apart.
        variant->rendition = parseVariant(url, 5, fetch, multiScreenMode, error);
        if (!variant->rendition) return nullptr;
        manager->Add(std::move(variant));
        return manager;
    }
    std::vector<hls::VariantEntry> entries;
    *error = hls::ParseMaster(text, url, &entries);
    if (FAILED(*error)) return nullptr;
    for (const hls::VariantEntry& entry : entries) {
        auto variant = std::make_unique<HlsVariant>();
        variant->bandwidth = entry.bandwidth;
        variant->programId = entry.programId;
        HRESULT hr = E_FAIL;
        variant->rendition = parseVariant(entry.url, 10, fetch, multiScreenMode, &hr);
        if (!variant->rendition) {
            // The first failing variant ends the walk; an unplayable kind
            // stays the answer when nothing else came.
            if (manager->Variants().empty()) *error = hr;
            // Variants added before the failure are kept: if the second of three fails, the
            // manager holds the first alone and the call succeeds.
            break;
        }
        manager->Add(std::move(variant));
    }
    if (manager->Variants().empty()) {
        // A master playlist without entries parses successfully, so the code is replaced here to
        // keep a null result from coming with success.
        if (SUCCEEDED(*error)) *error = E_FAIL;
        return nullptr;
    }
    *error = S_OK;
    return manager;
}
