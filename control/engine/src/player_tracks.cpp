// Programs and tracks as the page sees them: the program helper's answers,
// the remembered selection, compose titles and the Blu-ray playlists.
#include <cstdlib>
#include <vector>

#include "critsec_lock.h"
#include "dvdsource/dvd_video_ctrl.h"
#include "neighbour_interfaces.h"
#include "plovexengine/player.h"

namespace {
// The program index a page's program value names (the marker stripped).
int LookupIndex(int program) {
    // Values below the marker pass unchanged, negative ones included, so -1 keeps its meaning of
    // the current program.
    return program >= kProgramIndexMarker ? (program & kProgramIndexMask) : program;
}
WCHAR* Copy(const WCHAR* text) { return text ? DupString(text) : nullptr; }
}  // namespace

// Takes ownership of the helper; null just removes the old one. The old helper is deleted under
// the lock, so no method that uses it under the same lock can be in the middle of a call.
void DShowPlayer::SetProgramHelper(CMediaProgram* helper) {
    CritSecLock lock(&m_lock);
    CMediaProgram* old = m_program;
    m_program = helper;
    delete old;
}

int DShowPlayer::MediaProgramCount() {
    CritSecLock lock(&m_lock);
    // Without a helper the error code itself is the answer. It is negative, so callers must test
    // for that before using it as a count.
    return m_program ? m_program->ProgramCount() : E_NOTIMPL;
}

WCHAR* DShowPlayer::MediaProgramDesc(int index) {
    CritSecLock lock(&m_lock);
    // The text is copied while the lock is held, because the helper that owns it may be deleted
    // afterwards. The caller owns the copy.
    return m_program ? Copy(m_program->ProgramDescription(index)) : nullptr;
}

int DShowPlayer::CurrentMediaProgram() {
    CritSecLock lock(&m_lock);
    return m_program ? m_program->CurrentProgramIndex() : E_NOTIMPL;
}

int DShowPlayer::MediaAudioCount(int program) {
    CritSecLock lock(&m_lock);
    return m_program ? m_program->AudioCount(program) : E_NOTIMPL;
}

WCHAR* DShowPlayer::MediaAudioLanguage(int program, int audio) {
    CritSecLock lock(&m_lock);
    return m_program ? Copy(m_program->AudioDescription(program, audio)) : nullptr;
}

int DShowPlayer::MediaAudioPID(int program, int audio) {
    CritSecLock lock(&m_lock);
    return m_program ? m_program->AudioIdAt(program, audio) : E_NOTIMPL;
}

int DShowPlayer::CurrentMediaAudio(int program) {
    CritSecLock lock(&m_lock);
    return m_program ? m_program->CurrentAudioIndex(program) : E_NOTIMPL;
}

// Translates the page's positions into stream ids and passes them to SelectTrackByID. Negative
// video, audio and subtitle values are requests rather than positions and go through untranslated.
HRESULT DShowPlayer::SelectMediaTrack(int program, int video, int audio, int subtitle) {
    {
        CritSecLock lock(&m_lock);
        if (m_program) {
            // The positions are looked up in the program table, so it is read again first.
            HRESULT hr = m_program->ReadProgramTable();
            if (FAILED(hr)) return hr;
            const int at = LookupIndex(program);
            if (video >= 0) video = m_program->VideoIdAt(at, video);
            if (audio >= 0) audio = m_program->AudioIdAt(at, audio);
            if (subtitle >= 0) subtitle = m_program->SubtitleIdAt(at, subtitle);
        } else if (m_bdmv) {
            const int id = PlaylistIdAt(program);
            // A negative id is an error code from PlaylistIdAt and is returned as it is.
            if (id < 0) return id;
            program = id;
        } else if (!m_dvd) {
            // Nothing can translate the positions yet, so they are kept with state 2, and
            // RestoreSelection resolves them once a helper or disc control exists.
            m_selection = {2, program, video, audio, subtitle};
            return S_OK;
        }
    }
    return SelectTrackByID(program, video, audio, subtitle);
}

HRESULT DShowPlayer::SelectTrackByID(int program, int video, int audio, int subtitle) {
    HRESULT hr;
    {
        CritSecLock lock(&m_lock);
        // Copied before the overwrite, since the Select methods compare the new choice with the
        // old one to skip needless switches.
        const TrackSelection previous = m_selection;
        m_selection = {1, program, video, audio, subtitle};
        m_durationNotice = false;
        if (m_program)
            hr = SelectWithHelper(previous);
        else if (m_bdmv)
            hr = SelectOnBluray(previous);
        else if (m_dvd)
            hr = SelectOnDvd(previous);
        else
            hr = m_state == kStateClosed ? S_OK : E_NOTIMPL;
    }
    // AfterSwitch raises this flag under the lock. The notice goes out once this method's lock
    // scope has ended, and the exchange makes sure it is sent once.
    if (m_durationNotice.exchange(false)) SendNotify(kNotifyDurationChanged, 0);
    return hr;
}

HRESULT DShowPlayer::SetTrackSelection(const TrackSelection* selection) {
    CritSecLock lock(&m_lock);
    m_selection = selection ? *selection : TrackSelection{};
    return S_OK;
}

// Bits 24 to 27 of the network type force a yes. Compose titles, if there are any, decide next;
// only then does the remembered selection count, where -1 still means wanted and anything lower
// means off.
int DShowPlayer::SubtitleWanted(int networkType) const {
    if (networkType & 0x0F000000) return 1;
    if (!m_composeTitles.empty()) {
        for (const ComposeTitle& t : m_composeTitles)
            if (t.subtitle >= 0) return 1;
        return 0;
    }
    if (m_selection.state == 0 || m_selection.subtitle < -1) return 0;
    return 1;
}

// State 1 holds ids and needs no work, state 2 holds positions to translate, and with neither a
// default is chosen for the source at hand.
HRESULT DShowPlayer::RestoreSelection(int subtitlesWanted) {
    TrackSelection& s = m_selection;
    if (s.state == 1) return S_OK;
    if (s.state == 2) {
        if (m_program) {
            const int at = LookupIndex(s.program);
            if (s.video >= 0) s.video = m_program->VideoIdAt(at, s.video);
            if (s.audio >= 0) s.audio = m_program->AudioIdAt(at, s.audio);
            if (s.subtitle >= 0) s.subtitle = m_program->SubtitleIdAt(at, s.subtitle);
        } else if (m_bdmv) {
            const int id = PlaylistIdAt(s.program);
            // Returning here leaves state 2 in place, so the positions can still be resolved by a
            // later call.
            if (id < 0) return id;
            s.program = id;
        } else if (!m_dvd) {
            return E_NOTIMPL;
        }
        s.state = 1;
        return S_OK;
    }
    if (m_program) {
        // -1 leaves the choice to the source, and -2 for the subtitle turns it off.
        s = {1, -1, -1, -1, subtitlesWanted ? -1 : -2};
        return S_OK;
    }
    if (m_bdmv) {
        uint16_t current = 0;
        HRESULT hr = m_bdmv->GetCurrentPlaylist(&current);
        if (FAILED(hr)) return hr;
        // A disc starts with its current playlist and the first stream of each type.
        s = {1, current, 0, 0, 0};
        return S_OK;
    }
    if (m_dvd) {
        int32_t title = 0;
        HRESULT hr = m_dvd->GetRecommendedTitle(&title);
        if (FAILED(hr)) return hr;
        s = {1, title, 0, 0, 0};
        return S_OK;
    }
    return S_FALSE;
}

HRESULT DShowPlayer::AddComposeTitle(int title, int video, int audio, int subtitle) {
    CritSecLock lock(&m_lock);
    // An allocation failure becomes an error code here, and push_back leaves the list as it was.
    try {
        m_composeTitles.push_back({title, video, audio, subtitle});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// A negative title clears the list. Otherwise the first match alone is removed, so a title added
// twice needs two calls.
HRESULT DShowPlayer::RemoveComposeTitle(int title) {
    CritSecLock lock(&m_lock);
    if (title < 0) {
        m_composeTitles.clear();
        return S_OK;
    }
    for (auto it = m_composeTitles.begin(); it != m_composeTitles.end(); ++it) {
        if (it->title != title) continue;
        // Erasing invalidates the iterator, so the method returns right away instead of looping
        // on.
        m_composeTitles.erase(it);
        return S_OK;
    }
    return S_FALSE;
}

int DShowPlayer::PlaylistIdAt(int index) {
    CritSecLock lock(&m_lock);
    if (!m_bdmv) return E_NOTIMPL;
    // A negative index asks for the current playlist. Ids have 16 bits and are never negative,
    // which lets the return value carry an error code as well.
    if (index < 0) {
        uint16_t current = 0;
        HRESULT hr = m_bdmv->GetCurrentPlaylist(&current);
        return FAILED(hr) ? hr : current;
    }
    uint16_t count = 0;
    HRESULT hr = m_bdmv->GetPlaylistCount(&count);
    if (FAILED(hr)) return hr;
    // With no playlists every index is refused here, so the buffer below is never empty.
    if (index >= count) return E_INVALIDARG;
    // GetPlaylists takes no size, so the buffer must have room for the count just read.
    std::vector<BDMVPlaylistInfo> records(count);
    hr = m_bdmv->GetPlaylists(records.data());
    if (FAILED(hr)) return hr;
    return records[static_cast<size_t>(index)].number;
}
