// The engine's command interface: the page's commands as the engine runs
// them, with the notifications that tell the control they are done.
#include <new>

#include "plovexengine/player.h"

// Returns null when memory runs out. The sink is set before anyone else can use the player.
CUMPlayer* CUMPlayer::Create(IPlaybackEvent* sink) {
    auto* player = new (std::nothrow) CUMPlayer();
    if (player) player->SetSink(sink);
    return player;
}

// Mode 1 starts playback and mode 2 seeks to the beginning; other modes leave the opened media as
// it is. A still image skips this step.
HRESULT STDMETHODCALLTYPE CUMPlayer::Open(LPCWSTR url, LPCWSTR protocolInfo, int networkType,
                                          int startMode) {
    HRESULT hr = OpenMedia(url, protocolInfo, networkType);
    if (SUCCEEDED(hr) && !IsStillImage()) {
        if (startMode == 1)
            SetPlayState(kStateRunning, kCallerControl);
        else if (startMode == 2)
            DShowPlayer::Seek(0, 0, AM_SEEKING_AbsolutePositioning, nullptr);
    }
    // Recorded after a failed open too, so a later HoldOn(0) does not act on the state of the
    // previous media.
    m_savedState = State();
    return hr;
}

// A negative state toggles: running becomes paused, and anything else becomes running. The value
// is passed back in the notification, which is sent only on success and not while closing.
HRESULT STDMETHODCALLTYPE CUMPlayer::SetPlayState(int state, int value) {
    if (state >= 0 && state != kStatePaused && state != kStateRunning) return E_INVALIDARG;
    if (state < 0) state = State() == kStateRunning ? kStatePaused : kStateRunning;
    HRESULT hr = state == kStateRunning ? Play() : Pause();
    if (SUCCEEDED(hr) && !Closing()) SendNotify(kNotifyPlayStateDone, value);
    return hr;
}

HRESULT STDMETHODCALLTYPE CUMPlayer::Stop(int positionLow, int positionHigh, int value) {
    HRESULT hr = StopPlayback();
    // Seeks after the stop, so the position applies to stopped media. Closing is tested again
    // before the notification, which goes out even if the stop failed.
    if (!Closing() && IsSeekable())
        DShowPlayer::Seek(positionLow, positionHigh, kSeekRefresh, nullptr);
    if (!Closing()) SendNotify(kNotifyStopDone, value);
    return hr;
}

HRESULT STDMETHODCALLTYPE CUMPlayer::Close() { return CloseMedia(); }

// Changes nothing in the player itself; the mode goes to the receiver of the event.
HRESULT STDMETHODCALLTYPE CUMPlayer::SetFullScreen(int mode) {
    SendEvent(kEventFullScreen, mode, 0);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CUMPlayer::Seek(int positionLow, int positionHigh, int flags,
                                          int* outPositionMs, int) {
    return DShowPlayer::Seek(positionLow, positionHigh, flags, outPositionMs);
}

HRESULT STDMETHODCALLTYPE CUMPlayer::SeekNoResult(int positionLow, int positionHigh, int mode,
                                                  int flags) {
    // Mode 1 is answered with success without seeking.
    if (mode == 1) return S_OK;
    return DShowPlayer::Seek(positionLow, positionHigh, flags, nullptr);
}

HRESULT STDMETHODCALLTYPE CUMPlayer::SetVolume(int percent) {
    return SetVolumeUnits(VolumePercentToUnits(percent));
}

HRESULT STDMETHODCALLTYPE CUMPlayer::SetResizeMode(int mode) {
    // The video layout joins with the renderer's assembly.
    if (mode != ResizeMode()) SetResizeModeValue(mode);
    return S_OK;
}

// Nonzero remembers the state and pauses; zero resumes only what was running. Play and Pause are
// called directly, so SetPlayState's notification is not sent.
HRESULT CUMPlayer::HoldOn(int flag) {
    if (flag) {
        m_savedState = State();
        if (State() == kStateRunning) Pause();
    } else if (m_savedState == kStateRunning) {
        Play();
    }
    return S_OK;
}
