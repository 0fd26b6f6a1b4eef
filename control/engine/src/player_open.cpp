// Opening a medium (network kind, still-image diversion, graph building
// through the assembly) and closing it again.
#include <cstdlib>
#include <cstring>
#include <string>

#include "critsec_lock.h"
#include "plovexengine/player.h"
#include "win32/text.h"

namespace {

// Takes the player from closed to an opened medium and back. OpenMedia closes the old medium,
// settles the network kind, tries a still image where one is likely and otherwise lets
// OpenMediaLocked build the graph under the engine lock. A failed build and CloseMedia both end in
// ReleaseGraph, which empties the interface members, resets the per-medium values and raises the
// generation that PumpGraphEvents watches. Opening relies on that close having run first, as a
// graph in place is refused.
constexpr int kProtocolInfoBytes = 512;

// Releases a pointer taken out of the engine.
template <class T>
void ReleaseTaken(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Moves the pointer out without touching its count, so the member's reference now belongs to the
// caller, who must release it.
template <class T>
T* Take(T*& field) {
    T* p = field;
    field = nullptr;
    return p;
}

int DecideNetworkKind(LPCWSTR url, int networkType) {
    // A negative type carries no hint. Only local or numeric hosts are probed then; other URLs
    // stay unknown.
    if (networkType < 0) return IsLocalOrNumericHost(url) ? ProbeMediaSource(url) : kNetUnknown;
    // The kind sits in bits 16 to 23, so 0x00020001 gives kind 2 and low part 1. A low part
    // without a kind leads to a probe.
    int kind = (networkType >> 16) & 0xFF;
    if (kind == kNetUnknown && (networkType & 0xFFFF)) return ProbeMediaSource(url);
    // The URL's scheme overrules the hint: an http address marked as UDP becomes the media-service
    // kind, and one marked as FTP is read as HTTP.
    if (StartsWithNoCase(url, "http:")) {
        if (kind == kNetUdp) return kNetMediaServiceUdp;
        if (kind == kNetFtp) return kNetHttp;
    }
    return kind;
}

// Protocol info, when present, decides alone, so "image/jpeg" in it wins over a video extension.
// Without it, an undecided extension (-1) counts as an image only for a positive network type.
bool IsImageRequest(LPCWSTR url, LPCWSTR protocolInfo, int networkType) {
    if (protocolInfo && *protocolInfo) return FindAscii(protocolInfo, "image/") != nullptr;
    int image = IsImageExtension(url);
    return image == 1 || (image == -1 && networkType > 0);
}

}  // namespace

HRESULT DShowPlayer::OpenMedia(LPCWSTR url, LPCWSTR protocolInfo, int networkType) {
    // Refused before anything is closed, so an empty URL leaves the current medium as it is.
    if (!url || !*url) return E_POINTER;
    AddRef();  // a Close or Release from an event cannot free us meanwhile
    CloseMedia();
    m_lastFailure = S_OK;
    // CloseMedia leaves this flag set. Without the reset, the next close would return at once and
    // keep the graph.
    m_closing = false;
    SetState(kStateOpening);
    SendEvent(kEventOpenProgress, 3, 0);
    SendNotify(kNotifyOpenStarted, 0);

    int kind = DecideNetworkKind(url, networkType);
    m_networkKind = kind;

    HRESULT hr;
    bool image = false;
    // One byte longer than the size passed on and filled with zeros, so the text ends in a zero
    // even when the buffer is filled.
    char fetchedInfo[kProtocolInfoBytes + 1] = {};
    std::u16string info = protocolInfo ? protocolInfo : u"";
    if (kind == kNetUnknown || kind == kNetHttp) {
        image = IsImageRequest(url, protocolInfo, networkType);
        // A picture that opens needs no graph and skips the rest. One that fails falls through to
        // the graph, with any protocol info fetched on the way reused.
        if (image) {
            hr = OpenStillImage(url, fetchedInfo, kProtocolInfoBytes);
            if (SUCCEEDED(hr)) goto done;
        }
    }
    if (info.empty() && fetchedInfo[0])
        info =
            win32::Utf8ToUtf16(std::string(fetchedInfo, strnlen(fetchedInfo, kProtocolInfoBytes)));
    {
        // The assembly may cut the text in place.
        std::u16string writable = info;
        hr = OpenMediaLocked(url, info.empty() ? nullptr : writable.data(), networkType, kind);
    }
    // Building the source graph can reveal a still image. It gets its attempt here, unless the
    // picture path already ran.
    if (FAILED(hr) && !image && m_mediaKind == kMediaStillImage)
        hr = OpenStillImage(url, nullptr, 0);

done:
    Release();
    return hr;
}

HRESULT DShowPlayer::OpenMediaLocked(LPCWSTR url, WCHAR* protocolInfo, int networkType,
                                     int networkKind) {
    HRESULT hr;
    {
        CritSecLock lock(&m_lock);
        // Only OpenMedia's close makes room: a graph in place is never
        // overwritten (nor its interfaces leaked).
        if (m_builder) return E_UNEXPECTED;
        hr = CreateGraphBuilder(&m_builder);
        if (SUCCEEDED(hr))
            hr = m_builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
        if (SUCCEEDED(hr))
            hr = m_builder->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_events));
        if (SUCCEEDED(hr))
            hr = m_builder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_seeking));
        // Frame stepping is optional: a graph without it still opens, with the member left null.
        if (SUCCEEDED(hr) && FAILED(m_builder->QueryInterface(
                                 IID_IVideoFrameStep, reinterpret_cast<void**>(&m_frameStep))))
            m_frameStep = nullptr;
        if (SUCCEEDED(hr))
            hr =
                m_builder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m_basicAudio));
        if (SUCCEEDED(hr))
            hr = m_events->SetNotifyWindow(reinterpret_cast<OAHWND>(m_notifyWindow),
                                           static_cast<LONG>(m_notifyMessage), 0);
        if (SUCCEEDED(hr)) {
            GUID video = GUID_NULL, audio = GUID_NULL;
            IBaseFilter* last = nullptr;
            // The source stage hands back its last filter with a reference, released below whether
            // or not the decoder stage succeeds. Success with a null filter means there is no
            // decoder stage to build.
            hr = m_assembly->BuildSourceGraph(this, url, protocolInfo, networkType, networkKind,
                                              &last, &video, &audio);
            if (SUCCEEDED(hr) && last)
                hr = m_assembly->BuildDecoderGraph(this, last, &video, &audio);
            if (last) last->Release();
        }
        if (SUCCEEDED(hr)) {
            DWORD caps = 0;
            m_seeking->GetCapabilities(&caps);
            m_capabilities = caps;
            ApplyVolume();
            // For this kind the length is asked for during opening, and a positive one becomes the
            // duration shown.
            if (m_mediaKind == kMediaRtspSession) {
                int graph = 0;
                GetDurations(nullptr, &graph);
                if (graph > 0) m_durationSource = kDurationFromGraph;
            }
            std::free(m_url);
            m_url = DupString(url);
        }
    }
    // Reached after the lock scope has ended, so the notifications below are sent without this
    // method holding the lock.
    if (FAILED(hr)) goto fail;
    SetState(kStateStopped);
    SendNotify(kNotifyOpened, 0);
    return hr;

fail:
    m_lastFailure = hr;
    // Copes with a half-built graph, as members not yet filled are null and skipped.
    ReleaseGraph();
    SetState(kStateClosed);
    SendNotify(kNotifyOpenFailed, 0);
    return hr;
}

HRESULT DShowPlayer::CloseMedia() {
    // Comes before the state test, so a picture is freed even when no graph is open.
    FreeStillImage();
    if (m_state == kStateClosed || m_closing) return S_OK;
    // Set before the event goes out, so a sink that calls CloseMedia from inside it returns at
    // once.
    m_closing = true;
    SendEvent(kEventCloseStarted, 0, 0);
    {
        CritSecLock lock(&m_lock);
        if (m_streamJob) m_streamJob->ParameterOperate(12, 1);
        // Reads waiting on a stalled server return first: stopping the graph
        // waits for its source's reader, which would wait the job's time-out.
        if (m_streamJob) m_streamJob->ExitStreamJob();
        StopPlayback();
        ReleaseGraph();
        SetState(kStateClosed);
    }
    SendNotify(kNotifyClosed, 0);
    return S_OK;
}

void DShowPlayer::ReleaseGraph() {
    // CloseMedia already holds this lock when it calls here, so the lock must let the same thread
    // enter again.
    CritSecLock lock(&m_lock);
    // The members are emptied before anything is released, so code called back during the release
    // finds null instead of a dying interface.
    IMediaControl* control = Take(m_control);
    IMediaEventEx* events = Take(m_events);
    IMediaSeeking* seeking = Take(m_seeking);
    IVideoFrameStep* frameStep = Take(m_frameStep);
    IBasicAudio* basicAudio = Take(m_basicAudio);
    IVqMediaStreaming* streamJob = Take(m_streamJob);
    ReleaseMediaParts();
    CRavoGraphBuilder* builder = Take(m_builder);
    ++m_graphGeneration;

    // Notification is switched off first, so the graph posts nothing to the window while it is
    // taken apart.
    if (events) events->SetNotifyWindow(0, 0, 0);
    if (streamJob) streamJob->CloseStreamJob();
    ReleaseTaken(control);
    ReleaseTaken(events);
    ReleaseTaken(seeking);
    ReleaseTaken(frameStep);
    ReleaseTaken(basicAudio);
    ReleaseTaken(streamJob);
    ReleaseTaken(builder);  // last: destroys the graph and its filters

    m_durationSource = 0;
    m_capabilities = 0;
    m_pausedSinceSeek = false;
    m_hasAudio = false;
    m_refreshWhenStopped = true;
    m_live = false;
    m_streamFirstMs = 0;
    m_durationMs = 0;
    std::free(m_url);
    m_url = nullptr;
    m_networkKind = kNetUnknown;
}

int DShowPlayer::IsCurrentMedia(LPCWSTR url) {
    CritSecLock lock(&m_lock);
    if (m_state == kStateClosed || !url || !m_url) return 0;
    // Local paths compare without regard to case, others exactly: "C:\A.mp4" matches "c:\a.mp4",
    // but two http URLs that differ in case do not match.
    bool local =
        (win32::WLen(url) > 4 && StartsWithNoCase(url, "file:")) || (url[0] && url[1] == u':');
    return (local ? win32::WCmpI(url, m_url) : win32::WCmp(url, m_url)) == 0 ? 1 : 0;
}
