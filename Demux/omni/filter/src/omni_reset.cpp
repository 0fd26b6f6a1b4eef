// Reopening the source (engine reset), the backup sources and the live
// read-error rules that move between them.
#include <cstring>

#include "baseclasses/trace.h"
#include "omni_demux.h"
#include "omnicore/omni_events.h"
#include "ravobase/runtime.h"
#include "sourcecommon/trace_sink.h"

namespace {

constexpr DWORD kReconnectPauseMs = 50;

ULONGLONG NowMs() { return Ravo_GetTime() / 1000; }

}  // namespace

// Replaces an owned text with a fresh copy; null clears it. The copy is made before the old text
// goes, so text may be the slot's own. If memory runs out, the slot ends up null.
void SetSourceText(char** slot, const char* text) {
    char* copy = nullptr;
    if (text) {
        const size_t n = std::strlen(text);
        copy = new (std::nothrow) char[n + 1];
        if (copy) std::memcpy(copy, text, n + 1);
    }
    delete[] * slot;
    *slot = copy;
}

void COmnidemux::FreeBackups() {
    for (OmnidemuxSourceNode* node : m_backups) {
        SetSourceText(&node->url, nullptr);
        SetSourceText(&node->localAddr, nullptr);
        delete node;
    }
    m_backups.clear();
}

// Backups count from 1, as 0 stands for the primary: k = 1 gives m_backups[0], and 0 or a number
// past the end gives null.
const OmnidemuxSourceNode* COmnidemux::Backup(int k) const {
    return k >= 1 && k <= static_cast<int>(m_backups.size()) ? m_backups[k - 1] : nullptr;
}

OmnidemuxSourceNode* COmnidemux::SourceAt(int source) {
    if (source == 0) return &m_primary;
    return source >= 1 && source <= static_cast<int>(m_backups.size()) ? m_backups[source - 1]
                                                                       : nullptr;
}

// Replaces the whole list with deep copies. The old nodes are freed first, so records must not
// point into the current backups. Null empties the list; a failed node allocation ends the copying
// and keeps the nodes made so far.
void COmnidemux::SetBkAddress(const OmnidemuxSourceNode* records, bool withLocalAddr) {
    TracePrint(4, "Omnidemux SetBkAddress\n");
    FreeBackups();
    for (const OmnidemuxSourceNode* r = records; r; r = r->next) {
        auto* node = new (std::nothrow) OmnidemuxSourceNode{};
        if (!node) break;
        SetSourceText(&node->url, r->url);
        if (withLocalAddr) SetSourceText(&node->localAddr, r->localAddr);
        node->nIndex = r->nIndex;
        node->dwProgramID = r->dwProgramID;
        node->videoPid = r->videoPid;
        node->audioPid = r->audioPid;
        node->subtitlePid = r->subtitlePid;
        if (!m_backups.empty()) m_backups.back()->next = node;
        m_backups.push_back(node);
        TracePrint(4,
                   withLocalAddr ? "Omnidemux SetBKAddress addr = %s nIndex = %d dwProgramID = %d "
                                   "nVideoPID = %d nAudioPID = %d\n"
                                 : "Omnidemux SetBkAddress addr = %s nIndex = %d dwProgramID = %d "
                                   "nVideoPID = %d nAudioPID = %d\n",
                   node->url ? node->url : "", node->nIndex, node->dwProgramID, node->videoPid,
                   node->audioPid);
    }
}

void COmnidemux::SetBkAddressShort(const OmnidemuxBackupAddress* records) {
    // The short records as nodes without a local address, chained alike.
    std::vector<OmnidemuxSourceNode> nodes;
    for (const OmnidemuxBackupAddress* r = records; r; r = r->next)
        nodes.push_back({r->url,
                         r->nIndex,
                         r->dwProgramID,
                         r->videoPid,
                         r->audioPid,
                         r->subtitlePid,
                         nullptr,
                         {},
                         nullptr});
    // Linked after the vector is full, because a growing push_back moves the nodes and would leave
    // earlier pointers dangling.
    for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
    SetBkAddress(nodes.empty() ? nullptr : nodes.data(), false);
}

// Closes the current input, opens the given source and selects its streams. The result is that of
// the stream switch, so a source that opens but fails to switch counts as failed for the callers'
// retries.
HRESULT COmnidemux::ResetEngine(int source, bool fromEngine) {
    TracePrint(4, "Omnidemux Reset Engine\n");
    m_watch.Clear();
    OmnidemuxSourceNode* node = SourceAt(source);
    if (!node || !node->url) return E_FAIL;
    // Noted before the open, so that after a failure NextSource moves on from this source rather
    // than from the last one that worked.
    m_nSourceTried = source;
    // Copies first: the node may be the primary, whose texts Init renews.
    const std::string url = node->url;
    const std::string localAddr = node->localAddr ? node->localAddr : "";
    demux::ProgramSwitchRequest request{node->nIndex, node->dwProgramID, node->videoPid,
                                        node->audioPid, node->subtitlePid};
    if (m_pContext) {
        CloseInput();
        BeginFlush();
        EndFlush();
    }
    FreeProgramLists();
    std::u16string wide;
    // Each byte becomes one wide unit without decoding. Through unsigned char, byte 0xE9 gives
    // 0x00E9; a signed char would give 0xFFE9.
    for (unsigned char c : url) wide.push_back(c);
    {
        // The lock covers the exchange of the pointer and its text, and ends before OpenInput,
        // which may wait on the network.
        CAutoLock lock(&m_csUrl);
        delete[] m_pUrl;
        m_pUrl = new (std::nothrow) WCHAR[wide.size() + 1];
        if (!m_pUrl) return E_OUTOFMEMORY;
        std::memcpy(m_pUrl, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    }
    m_urlAnsi = url;
    HRESULT hr = OpenInput(localAddr.empty() ? nullptr : localAddr.c_str(), false);
    if (FAILED(hr)) return hr;
    if (m_bLive) m_nSourceInUse = source;
    m_nVideoStreamID = m_nAudioStreamID = m_nSubtitleStreamID = -1;
    // In multi-file play the next file on the port can carry other ids, so fixed ones are dropped
    // to -1 rather than looked up.
    if (m_settings.udpMultiFilePlay && UrlBegins("udp:")) {
        if (request.videoId >= 0) request.videoId = -1;
        if (request.audioId >= 0) request.audioId = -1;
        if (request.otherId >= 0) request.otherId = -1;
    }
    // The reset's own stream choice runs as the engine's even for parameter
    // 12 while running: a caller's switch is refused then, which would leave
    // the reopened source without streams.
    (void)fromEngine;
    hr = SwitchProg(&request, true);
    TracePrint(4, "Omnidemux switchProg return %d \n", static_cast<int>(hr));
    return hr;
}

// Returns 0 even when the reset failed: reading goes on, and the next error moves one source
// further because ResetEngine has noted this one as tried. With two backups the order is 0, 1, 2,
// 0.
int COmnidemux::ResetOntoNext(const char* why) {
    if (why) TracePrint(3, "%s\n", why);
    const HRESULT hr = ResetEngine(omni::NextSource(m_nSourceTried, BackupCount()), true);
    TracePrint(4, "Omnidemux Reset Engine, hr = %d !\n", static_cast<int>(hr));
    TracePostEvent(omni::OMNI_EVENT_RESET);
    Sleep(1);
    return 0;
}

int COmnidemux::RtmpReset() {
    const ULONGLONG now = NowMs();
    // With eagainReset at 1000 and the last reset at 5000, an error at 5400 just sleeps and one at
    // 6000 resets. The time is noted before the reset, so a slow open counts towards the interval.
    if (now - m_llLastRtmpResetMs >= static_cast<ULONGLONG>(m_settings.eagainReset)) {
        m_llLastRtmpResetMs = now;
        const HRESULT hr = ResetEngine(omni::NextSource(m_nSourceTried, BackupCount()), true);
        TracePrint(3, "Omnidemux RTMP Reset Engine, hr = %d !\n", static_cast<int>(hr));
        TracePostEvent(omni::OMNI_EVENT_RESET);
    } else {
        Sleep(1);
    }
    return 0;
}

// Chooses the rule for a failed live read: 0 lets reading go on, 1 ends the stream. Backups are
// looked at before the protocol, so a UDP or RTMP source that has them follows the switching
// rules.
int COmnidemux::LiveReadError(int ret) {
    if (!m_backups.empty()) {
        if (m_settings.backupSwitchInfiniteMode)
            return ResetOntoNext("Omnidemux BackupSwitchInfiniteMode Reset Engine.");
        TracePrint(3, "Omnidemux not infinite mode Reset Engine.\n");
        // Starts at backup 1 whichever source failed and leaves the primary out: if backup 2 of 2
        // fails, 1 is tried, then 2 again.
        for (int k = 1; k <= BackupCount(); ++k) {
            if (m_bInterrupt.load()) return 0;
            if (SUCCEEDED(ResetEngine(k, true))) {
                TracePrint(3, "Omnidemux Reset Engine return S_OK!\n");
                return 0;
            }
            TracePrint(3, "Omnidemux Reset Engine failed!\n");
            Sleep(1);
        }
        return 1;
    }
    TracePrint(3, "Omnidemux Receive Notify TIMEOUT!,ret is %d!\n", ret);
    if (m_bRtmp) return RtmpReset();
    WriteDump(ret);
    if (UrlBegins("udp:")) {
        TracePostEvent(omni::OMNI_EVENT_LIVE_TIMEOUT);
        return 1;
    }
    return Reconnect();
}

// Reopens the primary source every 50 ms until it answers, the time-out
// passes or a command of the puller (Stop, a seek, destruction) comes.
int COmnidemux::Reconnect() {
    // Zero means no failure is being timed. A start already set is kept, so a further call counts
    // from the first failure and not from its own.
    if (m_llFirstFailMs == 0) m_llFirstFailMs = NowMs();
    for (;;) {
        if (m_bInterrupt.load()) return 0;
        const ULONGLONG now = NowMs();
        if (now - m_llFirstFailMs >= static_cast<ULONGLONG>(m_nTimeOut)) {
            TracePostEvent(omni::OMNI_EVENT_LIVE_TIMEOUT);
            return 1;
        }
        const HRESULT hr = ResetEngine(0, true);
        TracePrint(3, "Omnidemux Reset Engine, hr = %d !\n", static_cast<int>(hr));
        TracePostEvent(omni::OMNI_EVENT_RESET);
        const ULONGLONG since = NowMs() - m_llFirstFailMs;
        if (m_settings.cutoffTime > 0) {
            // With cutoffTime and repeatTime both 300, the first warning comes at the first check
            // 300 ms or more after the failure, the next once 300 ms have passed since that
            // warning. A repeatTime of 0 allows no repeat.
            const bool first =
                !m_bCutoffSent && since >= static_cast<ULONGLONG>(m_settings.cutoffTime);
            const bool again =
                m_bCutoffSent && m_settings.repeatTime > 0 &&
                NowMs() - m_llLastCutoffMs >= static_cast<ULONGLONG>(m_settings.repeatTime);
            if (first || again) {
                m_bCutoffSent = true;
                m_llLastCutoffMs = NowMs();
                TracePostEvent(omni::OMNI_EVENT_CUTOFF);
            }
        }
        if (SUCCEEDED(hr)) return 0;
        Sleep(kReconnectPauseMs);
    }
}

// Compares the open input with the remembered stream table and resets on a difference. True tells
// that a change was found, even if the reset failed or was interrupted.
bool COmnidemux::UdpMultiFileChanged() {
    if (!m_settings.udpMultiFilePlay || !m_pContext || !UrlBegins("udp:")) return false;
    if (static_cast<int>(m_pContext->nb_streams) != m_nbStream ||
        static_cast<int>(m_pContext->nb_programs) != m_nPrograms) {
        TracePrint(3, "Omnidemux UDPMultiFilePlay streams %d -> %u, programs %d -> %u\n",
                   m_nbStream, m_pContext->nb_streams, m_nPrograms, m_pContext->nb_programs);
        // Goes round the sources until a reset succeeds, without a time-out; m_bInterrupt is the
        // other way out.
        while (!m_bInterrupt.load()) {
            const HRESULT hr = ResetEngine(omni::NextSource(m_nSourceTried, BackupCount()), true);
            TracePostEvent(omni::OMNI_EVENT_RESET);
            Sleep(1);
            if (SUCCEEDED(hr)) break;
        }
        return true;
    }
    // The counts are equal here, so i stays within the context's streams as long as m_signatures
    // has no more than m_nbStream entries.
    for (size_t i = 0; i < m_signatures.size(); ++i) {
        const AVStream* st = m_pContext->streams[i];
        const Signature now{st->index, st->id, static_cast<INT32>(st->codecpar->codec_type),
                            static_cast<INT32>(st->codecpar->codec_id)};
        const Signature& was = m_signatures[i];
        if (now.index == was.index && now.id == was.id && now.type == was.type &&
            now.codec == was.codec)
            continue;
        TracePrint(3,
                   "Omnidemux UDPMultiFilePlay stream changed: index %d/%d, id %d/%d, type %d/%d, "
                   "codec %d/%d\n",
                   was.index, now.index, was.id, now.id, was.type, now.type, was.codec, now.codec);
        ResetOntoNext(nullptr);
        // Leaves the loop at once, because the reset closes the context that st points into.
        return true;
    }
    return false;
}
