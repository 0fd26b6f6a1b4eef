// The external subtitle's filters in the graph: the parser loads the file,
// the text decoder draws it on the mixer; both rebuilt for each medium.
#include "critsec_lock.h"
#include "external_subtitle.h"
#include "plovexengine/player.h"
#include "plovexengine/wiring.h"
#include "subtitle_api/media_types.h"
#include "subtitle_api/splitter_interfaces.h"

namespace {

// Builds and tears down the chain that shows an external subtitle: a parser that loads the file,
// and a text decoder connected behind it whose output is rendered. InsertExternalSubtitle needs a
// stored record and a graph; it keeps an existing parser but replaces the text decoder, with the
// graph stopped in between. RemoveExternalSubtitle takes both filters out of the graph before
// giving up the references, whereas ReleaseSubtitleFilters just drops references. The pointers
// live in m_subtitles and are guarded by m_lock.
template <class T>
void ReleaseSet(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

void DShowPlayer::NotifySubtitleSegment(LONGLONG position) {
    CritSecLock lock(&m_lock);
    if (!m_subtitles.splitter) return;
    // Milliseconds become 100 ns units: 60000 becomes 600000000. The cast comes first because an
    // int product would overflow beyond about 214748 ms.
    m_subtitles.splitter->SetNewSegment(
        position, static_cast<LONGLONG>(m_durationMs.load()) * 10000, 1.0, GetFrameRate());
}

HRESULT DShowPlayer::InsertExternalSubtitle(int setSegment) {
    CritSecLock lock(&m_lock);
    SubtitleParts& s = m_subtitles;
    if (!s.record || !m_builder) return E_POINTER;
    HRESULT hr;
    // The parser survives between calls and is then loaded again with the current file.
    if (!s.parser) {
        hr = AddFilterByClsid(m_builder, &CLSID_SubtitleSplitter, &s.parser,
                              u"Velquin Subtitle Parser");
        if (FAILED(hr)) return hr;
        if (!s.parser) return E_NOTIMPL;
        s.parser->QueryInterface(__uuidof(ISubtitleSplitter2),
                                 reinterpret_cast<void**>(&s.splitter));
    }
    // The local copy wins when there is one; otherwise the parser opens the source itself.
    LPCWSTR file =
        s.record->localCopy && *s.record->localCopy ? s.record->localCopy : s.record->source;
    if (!file || !*file) return E_INVALIDARG;
    {
        IFileSourceFilter* source = nullptr;
        hr = s.parser->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
        if (FAILED(hr) || !source) return E_NOINTERFACE;
        hr = source->Load(file, nullptr);
        source->Release();
        if (FAILED(hr)) return hr;
    }
    if (setSegment == 1 && s.splitter && m_seeking) {
        LONGLONG position = 0, duration = static_cast<LONGLONG>(m_durationMs.load()) * 10000;
        if (FAILED(m_seeking->GetCurrentPosition(&position))) position = 0;
        // The player's own duration is preferred; the graph is asked when it is zero. Both
        // failures fall back to 0 instead of ending the insertion.
        if (duration <= 0 && FAILED(m_seeking->GetDuration(&duration))) duration = 0;
        s.splitter->SetNewSegment(position, duration, 1.0, GetFrameRate());
    }

    // Remembered before the stop, because it decides below whether the graph runs or pauses again.
    const int state = m_state;
    const bool active = state == kStateRunning || state == kStatePaused;
    if (active && m_control) m_control->Stop();
    if (s.textDecoder) {
        // Taken out of the graph while the pointer is still held, then released and cleared so a
        // failure below leaves no stale pointer.
        m_builder->RemoveFilter(s.textDecoder);
        ReleaseSet(s.textControl);
        ReleaseSet(s.textDecoder);
    }
    hr =
        AddFilterByClsid(m_builder, &CLSID_TextSTDecoder, &s.textDecoder, u"Text Subtitle Decoder");
    if (SUCCEEDED(hr) && !s.textDecoder) hr = E_NOTIMPL;
    if (SUCCEEDED(hr)) {
        s.textDecoder->QueryInterface(__uuidof(ITextSTControl),
                                      reinterpret_cast<void**>(&s.textControl));
        hr = ConnectFilters(m_builder, s.parser, s.textDecoder);
    }
    if (SUCCEEDED(hr)) {
        int rendered = 0;
        RenderOutputPins(m_builder, s.textDecoder, &rendered);
        // The count decides, not the call's result: a decoder with no rendered output pin would
        // show nothing.
        if (rendered == 0) hr = VFW_E_CANNOT_RENDER;
    }
    if (SUCCEEDED(hr)) {
        Seek(-1, -1, kSeekRefresh, nullptr);
        // The new text decoder knows none of the record's values, so the full set is sent,
        // followed by margins and frame information.
        if (s.textControl) SendSubtitleSettings(s.textControl, *s.record);
        SendSubtitleMargins();
        SendFrameInfo();
        hr = S_OK;
    }
    // Reached after a failure too, so a subtitle that cannot be shown does not leave playback
    // stopped.
    if (m_control && state == kStateRunning) m_control->Run();
    if (m_control && state == kStatePaused) m_control->Pause();
    return hr;
}

HRESULT DShowPlayer::RemoveExternalSubtitle() {
    CritSecLock lock(&m_lock);
    SubtitleParts& s = m_subtitles;
    if (!m_builder) return E_POINTER;
    if (!s.parser && !s.textDecoder) return S_OK;
    const int state = m_state;
    if ((state == kStateRunning || state == kStatePaused) && m_control) m_control->Stop();
    HRESULT hr = S_OK;
    // Both filters leave the graph while their references are still held; the releases follow.
    if (s.textDecoder) hr = DisconnectAndRemoveFilter(m_builder, s.textDecoder);
    if (s.parser) hr = DisconnectAndRemoveFilter(m_builder, s.parser);
    ReleaseSet(s.textControl);
    ReleaseSet(s.textDecoder);
    ReleaseSet(s.splitter);
    ReleaseSet(s.parser);
    // The refresh comes before the play state is restored.
    Seek(-1, -1, kSeekRefresh, nullptr);
    if (m_control && state == kStateRunning) m_control->Run();
    if (m_control && state == kStatePaused) m_control->Pause();
    return hr;
}

// Does not touch the graph or its play state, and also drops the embedded subtitle's pointers.
// Null entries are skipped, so it can be called repeatedly.
void DShowPlayer::ReleaseSubtitleFilters() {
    CritSecLock lock(&m_lock);
    SubtitleParts& s = m_subtitles;
    ReleaseSet(s.parser);
    ReleaseSet(s.textDecoder);
    ReleaseSet(s.textControl);
    ReleaseSet(s.splitter);
    ReleaseSet(s.embedded);
    ReleaseSet(s.embeddedControl);
}
