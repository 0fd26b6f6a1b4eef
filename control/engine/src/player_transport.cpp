// The engine's object, play states and transport: play, pause, stop, seek,
// frame step, volume and mute.
#include <cmath>
#include <cstdlib>

#include "critsec_lock.h"
#include "plovexengine/compositor.h"
#include "plovexengine/player.h"

namespace {

// Moves the filter graph between running, paused and stopped, and handles seeking, stepping and
// sound level. Play, Pause and StopPlayback command the graph first and then record the outcome
// through SetState, which also informs a stream job if there is one. Seek reduces its input to a
// target in 100 ns units, and its success clears the m_pausedSinceSeek mark that Pause sets and
// CanStep checks. Several of these calls hold m_lock while calling one another, which relies on a
// critical section letting its owning thread enter again.
constexpr DWORD kRunWaitMs = 3000;
constexpr LONG kSilence = -10000;

}  // namespace

// Follows a logarithmic curve in hundredths of a decibel, the unit put_Volume takes: 50 gives 1 -
// 10^2 = -99 and 75 gives -9. The cast drops the fraction, so 99 already comes out as 0, full
// volume.
LONG VolumePercentToUnits(int percent) {
    if (percent <= 0) return kSilence;
    if (percent >= 100) return 0;
    double v = 1.0 - std::pow(10.0, (100 - percent) / 25.0);
    LONG units = static_cast<LONG>(v);
    return units < kSilence ? kSilence : units > 0 ? 0 : units;
}

// Inverse of VolumePercentToUnits: -99 gives 100 - 25 * log10(100) = 50. Units of 0 and above
// return early, which keeps the logarithm's argument above zero.
int VolumeUnitsToPercent(LONG units) {
    if (units < -9999) return 0;
    if (units >= 0) return 100;
    int p = static_cast<int>(100.0 - 25.0 * std::log10(1.0 - units));
    return p < 0 ? 0 : p > 100 ? 100 : p;
}

DShowPlayer::DShowPlayer() : m_assembly(DefaultGraphAssembly()) {
    InitializeCriticalSection(&m_lock);
}

DShowPlayer::~DShowPlayer() {
    CloseMedia();
    // Ends the tracking thread, which reads m_compositor, so this must come before that pointer is
    // released.
    CloseBorderWindow();
    if (m_compositor) m_compositor->Release();
    std::free(m_url);
    DeleteCriticalSection(&m_lock);
}

ULONG DShowPlayer::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_ref)); }

ULONG DShowPlayer::Release() {
    LONG n = InterlockedDecrement(&m_ref);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

int DShowPlayer::SetState(int state) {
    CritSecLock lock(&m_lock);
    int previous = m_state.exchange(state);
    static const int kJobStates[] = {0, 0, 1, 2};
    if (m_streamJob && state >= kStateClosed && state <= kStateRunning)
        m_streamJob->SetPlayState(kJobStates[state]);
    return previous;
}

int DShowPlayer::IsSeekable() {
    const DWORD needed = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    return (m_capabilities & needed) == needed && !m_live ? 1 : 0;
}

int DShowPlayer::IsActionAllowed(int action) {
    if (IsStillImage()) return action != kActionSeek ? 1 : 0;
    if (action == kActionSeek) return IsSeekable();
    return 1;
}

LONGLONG DShowPlayer::CurrentPosition() {
    LONGLONG position = 0;
    if (!m_seeking || FAILED(m_seeking->GetCurrentPosition(&position))) return 0;
    return position;
}

HRESULT DShowPlayer::Play() {
    CritSecLock lock(&m_lock);
    if (!IsActionAllowed(kActionPlay)) return E_UNEXPECTED;
    int state = m_state;
    if (state == kStateRunning) return S_OK;
    if (state != kStateStopped && state != kStatePaused) return VFW_E_WRONG_STATE;
    if (!m_control) return E_UNEXPECTED;
    if (m_streamJob) m_streamJob->StartStreamJob();
    HRESULT hr = m_control->Run();
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) {
        OAFilterState fs;
        // Run answers S_FALSE while the graph is still changing state. If it has not settled
        // within 3 seconds, a refresh seek is made and S_FALSE is passed on, though the state is
        // still recorded as running.
        if (m_control->GetState(kRunWaitMs, &fs) != S_OK) {
            Seek(-1, -1, kSeekRefresh, nullptr);
            hr = S_FALSE;
        } else {
            hr = S_OK;
        }
    }
    SetState(kStateRunning);
    return hr;
}

HRESULT DShowPlayer::Pause() {
    CritSecLock lock(&m_lock);
    if (!IsActionAllowed(kActionPause)) return E_UNEXPECTED;
    int state = m_state;
    if (state == kStatePaused) return S_OK;
    if (state != kStateStopped && state != kStateRunning) return VFW_E_WRONG_STATE;
    if (!m_control) return E_UNEXPECTED;
    HRESULT hr = m_control->Pause();
    if (FAILED(hr)) return hr;
    SetState(kStatePaused);
    m_pausedSinceSeek = true;
    return hr;
}

HRESULT DShowPlayer::StopPlayback() {
    CritSecLock lock(&m_lock);
    if (!IsActionAllowed(kActionStop)) return E_UNEXPECTED;
    if (m_streamJob) m_streamJob->StopStreamJob();
    HRESULT hr = S_OK;
    OAFilterState fs = State_Stopped;
    if (m_control && SUCCEEDED(m_control->GetState(0, &fs)) && fs != State_Stopped)
        hr = m_control->Stop();
    if (FAILED(hr)) {
        if (m_streamJob) m_streamJob->StartStreamJob();
        return hr;
    }
    SetState(kStateStopped);
    return hr;
}

HRESULT DShowPlayer::Seek(int positionLow, int positionHigh, int flags, int* outPositionMs) {
    CritSecLock lock(&m_lock);
    if (m_durationMs < 0 || !IsActionAllowed(kActionSeek) || !m_control || !m_seeking)
        return E_UNEXPECTED;
    // The DWORD casts stop a negative low half from spreading its sign upwards: low -1 with high 0
    // is 4294967295, while -1 in both halves is -1.
    LONGLONG target =
        static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(positionHigh)) << 32) |
                              static_cast<DWORD>(positionLow));
    if (flags & AM_SEEKING_PositioningBitsMask) {
        // A relative move becomes absolute here: 5 s back from 30000000 (3 s) gives -20000000,
        // which is raised to 0. A negative absolute target means the current position.
        if (!(flags & AM_SEEKING_AbsolutePositioning)) {
            target += CurrentPosition();
            flags = (flags & ~AM_SEEKING_PositioningBitsMask) | AM_SEEKING_AbsolutePositioning;
            if (target < 0) target = 0;
        } else if (target < 0) {
            target = CurrentPosition();
        }
    }
    // Milliseconds to 100 ns units, so 90000 becomes 900000000; a duration of 0 sets no upper
    // limit.
    LONGLONG duration = static_cast<LONGLONG>(m_durationMs.load()) * 10000;
    if (duration > 0 && target >= duration) target = duration;
    if (m_program) m_program->NotifySeek((flags & kSeekInternal) ? 0 : 1);
    // This flag is meant for NotifySeek above and must not reach SetPositions.
    flags &= ~kSeekInternal;

    HRESULT hr = m_seeking->SetPositions(&target, static_cast<DWORD>(flags), nullptr,
                                         AM_SEEKING_NoPositioning);
    if (SUCCEEDED(hr)) {
        m_pausedSinceSeek = false;
        NotifySubtitleSegment(target);
    }
    // A stopped graph shows no new frame by itself; StopWhenReady cues data at the new position
    // and then stops again.
    if (SUCCEEDED(hr) && m_refreshWhenStopped && m_state == kStateStopped)
        hr = m_control->StopWhenReady();
    if (outPositionMs) {
        LONGLONG at = -1;
        if ((flags & AM_SEEKING_PositioningBitsMask) & AM_SEEKING_AbsolutePositioning)
            at = target;
        else if (FAILED(m_seeking->GetCurrentPosition(&at)))
            at = -1;
        *outPositionMs = at < 0 ? -1 : static_cast<int>(at / 10000);
    }
    return hr;
}

void DShowPlayer::ApplyVolume() {
    CritSecLock lock(&m_lock);
    // Muting sends silence without touching m_volume, so the level returns on unmute, and a level
    // set while muted is kept until then.
    if (m_hasAudio && m_basicAudio) m_basicAudio->put_Volume(m_mute ? kSilence : m_volume.load());
}

HRESULT DShowPlayer::SetMute(int mute) {
    int wanted = mute < 0 ? !m_mute : (mute ? 1 : 0);
    if (wanted == m_mute) return S_OK;
    m_mute = wanted;
    ApplyVolume();
    return S_OK;
}

HRESULT DShowPlayer::SetVolumeUnits(LONG units) {
    m_volume = units;
    ApplyVolume();
    return S_OK;
}

HRESULT DShowPlayer::CanStep(int multiple) {
    CritSecLock lock(&m_lock);
    if (m_pausedSinceSeek) return E_FAIL;
    if (!m_frameStep) return E_NOTIMPL;
    return m_frameStep->CanStep(multiple, nullptr);
}

HRESULT DShowPlayer::Step(int frames) {
    CritSecLock lock(&m_lock);
    if (!m_frameStep) return E_NOTIMPL;
    // Sound is muted around the step call only if it was on, so a mute set earlier survives.
    bool quiet = !m_mute;
    if (quiet) SetMute(1);
    HRESULT hr = m_frameStep->Step(static_cast<DWORD>(frames), nullptr);
    if (quiet) SetMute(0);
    return hr;
}
