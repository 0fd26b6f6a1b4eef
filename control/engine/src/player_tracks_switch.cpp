// Switching program and tracks in a built graph: through the program
// helper over a splitter, or through the Blu-ray and DVD sources' own
// navigation. Every step runs under the engine lock.
#include "critsec_lock.h"
#include "dvdsource/dvd_video_ctrl.h"
#include "neighbour_interfaces.h"
#include "plovexengine/player.h"
#include "plovexengine/wiring.h"

namespace {

// Changes program or tracks while a graph stands, by stopping it, taking the source's connections
// apart, applying the choice, rendering the pins again and resuming. SelectWithHelper does this
// around a splitter, while the Blu-ray and DVD methods share SwitchDiscSource and supply only
// their navigation step. The three return S_FALSE without touching the graph when the choice is
// already in effect. A changed length is only flagged here, and SelectTrackByID sends the notice.
uint8_t ByteOrZero(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v); }

// The returned filter carries a reference the caller must release; null means there is no control
// or it is not a filter.
IBaseFilter* FilterOf(IUnknown* control) {
    IBaseFilter* filter = nullptr;
    if (control &&
        FAILED(control->QueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(&filter))))
        filter = nullptr;
    return filter;
}

}  // namespace

// Returns the state from before the stop, which ResumeAfterSwitch needs to run or pause the graph
// again.
int DShowPlayer::StopForSwitch() {
    const int state = m_state;
    if (m_control && (state == kStateRunning || state == kStatePaused)) m_control->Stop();
    return state;
}

void DShowPlayer::AfterSwitch() {
    UpdateVideoInfo(nullptr);
    DWORD caps = 0;
    if (m_seeking && SUCCEEDED(m_seeking->GetCapabilities(&caps))) m_capabilities = caps;
    int ms = 0;
    // An unknown or unchanged length raises no notice, so a plain audio change stays silent.
    if (SUCCEEDED(GetDurationMs(&ms)) && ms > 0 && ms != m_durationMs) {
        m_durationMs = ms;
        m_durationNotice = true;
    }
}

void DShowPlayer::ResumeAfterSwitch(int state, bool keepPosition) {
    // The seek comes before Run or Pause, so playback does not start at the old place when a new
    // program begins at 0.
    if (keepPosition)
        Seek(-1, -1, kSeekRefresh, nullptr);
    else
        Seek(0, 0, kSeekRefresh, nullptr);
    if (!m_control) return;
    if (state == kStateRunning)
        m_control->Run();
    else if (state == kStatePaused)
        m_control->Pause();
}

// Runs the disc's own selection between disconnecting and rendering again. A control that is not a
// filter gives E_NOTIMPL before anything is stopped.
template <class Select>
HRESULT DShowPlayer::SwitchDiscSource(IUnknown* control, int subtitleKind, bool keepPosition,
                                      Select select) {
    IBaseFilter* source = FilterOf(control);
    if (!source) return E_NOTIMPL;
    const int state = StopForSwitch();
    const bool disconnected = DisconnectDownstream(m_builder, source) == S_OK;
    // The decoder is exchanged while the source is disconnected, so the rendering below meets the
    // new one.
    if (subtitleKind != m_subtitleKind) {
        m_subtitleKind = subtitleKind;
        AddSubtitleDecoder();
    }
    const HRESULT hr = select();
    // Rendering is tried even when the selection failed, so the old streams are connected again.
    // The video info and length are refreshed only if both succeeded.
    if (disconnected && SUCCEEDED(RenderOutputPins(m_builder, source, nullptr)) && SUCCEEDED(hr))
        AfterSwitch();
    source->Release();
    ResumeAfterSwitch(state, keepPosition);
    return hr;
}

HRESULT DShowPlayer::SelectWithHelper(const TrackSelection& previous) {
    const TrackSelection& s = m_selection;
    CMediaProgram* helper = m_program;
    HRESULT hr = helper->ReadProgramTable();
    if (FAILED(hr)) return hr;
    if (previous.state == 1 && s.video == previous.video && s.audio == previous.audio &&
        s.subtitle == previous.subtitle)
        return S_FALSE;
    // Compares with what the splitter plays now, where -1 for both arguments asks for the current
    // track. A choice that is already playing costs no stop.
    const int videoBefore = helper->VideoIdAt(-1, -1);
    if ((s.program < 0 || s.program == helper->GetCurrentProgram()) && s.video == videoBefore &&
        s.audio == helper->AudioIdAt(-1, -1) &&
        ((s.subtitle < -1 && m_subtitleKind == kSubtitleNone) ||
         (m_subtitleKind != kSubtitleNone && s.subtitle == helper->SubtitleIdAt(-1, -1))))
        return S_FALSE;

    const int state = StopForSwitch();
    IBaseFilter* splitter = helper->Splitter();
    InputConnection* inputs = nullptr;
    int inputCount = 0;
    // The pin pairs must be recorded before the filter is isolated, as its connections are gone
    // afterwards.
    ListInputConnections(splitter, &inputs, &inputCount);
    const bool isolated = IsolateFilter(m_builder, splitter) == S_OK;

    int kind = m_subtitleKind;
    // -1 still asks for subtitles; only lower values turn them off. If the helper fails, the
    // present decoder stays.
    if (SUCCEEDED(helper->SetSubtitleEnabled(s.subtitle >= -1, &kind)) && kind != m_subtitleKind) {
        m_subtitleKind = kind;
        AddSubtitleDecoder();
    }
    // The splitter gets its input back before the selection is applied, and its outputs are
    // rendered only after that, so they match the new tracks.
    for (int i = 0; i < inputCount; ++i)
        m_builder->ConnectDirect(inputs[i].peer, inputs[i].pin, nullptr);
    FreeInputConnections(inputs, inputCount);

    hr = helper->ApplyTrackSelection(s.program, s.video, s.audio, s.subtitle);
    if (isolated) RenderOutputPins(m_builder, splitter, nullptr);
    if (SUCCEEDED(hr)) AfterSwitch();
    // An unchanged video id keeps the position, so switching only the audio carries on in place; a
    // new video starts at 0.
    ResumeAfterSwitch(state, helper->VideoIdAt(-1, -1) == videoBefore);
    return hr;
}

HRESULT DShowPlayer::SelectOnBluray(const TrackSelection& previous) {
    // Works on a copy, so the values filled in below do not alter the remembered selection, which
    // keeps its negative requests.
    TrackSelection s = m_selection;
    if (previous.state == 1 && s.program == previous.program && s.audio == previous.audio &&
        s.subtitle == previous.subtitle)
        return S_FALSE;
    bool sameProgram = s.program == previous.program;
    if (s.program < 0) {
        uint16_t current = 0;
        if (FAILED(m_bdmv->GetCurrentPlaylist(&current))) current = 0;
        // No program named means the current playlist. It counts as the same if the last request
        // named none either, or named this very one.
        sameProgram = previous.program < 0 || previous.program == current;
        s.program = current;
    }
    // -1 becomes the first subtitle stream, while -2 stays negative and selects no decoder.
    if (s.subtitle == -1) s.subtitle = 0;

    const int kind = s.subtitle >= 0 ? kSubtitlePresentationGraphics : kSubtitleNone;
    return SwitchDiscSource(m_bdmv, kind, sameProgram, [&] {
        HRESULT hr = S_OK;
        if (!sameProgram) {
            int32_t avchd = 0;
            m_bdmv->IsAVCHD(&avchd);
            const uint32_t program = static_cast<uint32_t>(s.program);
            // For AVCHD the value holds two 16-bit numbers: 0x00010002 is passed as 1 and 2. Other
            // discs take the low half alone.
            hr = avchd ? m_bdmv->SetPlaylist(static_cast<uint16_t>(program >> 16),
                                             static_cast<uint16_t>(program))
                       : m_bdmv->SelectPlaylist(static_cast<uint16_t>(program));
        }
        if (SUCCEEDED(hr)) {
            // The source counts streams from 1, so index 0 is sent as 1. A negative audio value is
            // not shifted: -1 goes out as 0xFFFF.
            m_bdmv->ChangePA(static_cast<uint16_t>(s.audio >= 0 ? s.audio + 1 : s.audio));
            m_bdmv->ChangePG(static_cast<uint16_t>(s.subtitle < -1 ? 1 : s.subtitle + 1));
        }
        return hr;
    });
}

HRESULT DShowPlayer::SelectOnDvd(const TrackSelection& previous) {
    TrackSelection s = m_selection;
    if (previous.state == 1 && s.program == previous.program && s.video == previous.video &&
        s.audio == previous.audio && s.subtitle == previous.subtitle)
        return S_FALSE;
    bool sameProgram = s.program == previous.program;
    if (s.program < 0) {
        int32_t title = 0;
        if (FAILED(m_dvd->GetRecommendedTitle(&title))) title = 0;
        sameProgram = previous.program < 0 || previous.program == title;
        s.program = title;
    }
    bool sameVideo = s.video == previous.video;
    if (s.video < 0) {
        // Negative and 0 both stand for the first video, so moving between them is no change.
        sameVideo = previous.video <= 0;
        s.video = 0;
    }
    if (s.subtitle == -1) s.subtitle = 0;

    const int kind = s.subtitle >= 0 ? kSubtitleSubPicture : kSubtitleNone;
    // The position survives only when title and video both stay; a change of either restarts at 0.
    return SwitchDiscSource(m_dvd, kind, sameProgram && sameVideo, [&] {
        // Negative values are sent as 0. For a subtitle that is off, the missing decoder keeps it
        // from showing, not the number passed.
        return m_dvd->SelectTitle(s.program, ByteOrZero(s.video), ByteOrZero(s.audio),
                                  ByteOrZero(s.subtitle));
    });
}
