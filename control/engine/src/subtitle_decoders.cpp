// The embedded subtitle decoder and what the text decoders are told of
// the picture.
#include "critsec_lock.h"
#include "outside_decoders/decoder_interfaces.h"
#include "plovexengine/player.h"
#include "plovexengine/wiring.h"
#include "subtitle_api/bitmap_interfaces.h"
#include "subtitle_api/media_types.h"
#include "subtitle_api/text_interfaces.h"

namespace {

// Takes the pointer by reference so that the caller's own variable becomes null, which makes a
// second release harmless.
template <class T>
void ReleaseSet(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

struct KindFilter {
    int kind;
    const GUID* clsid;
    LPCWSTR name;
};
// AddSubtitleDecoder looks up m_subtitleKind here; a kind without an entry is answered with
// E_INVALIDARG.
const KindFilter kKindFilters[] = {
    {kSubtitleDecoderPg, &CLSID_Bdgraphics, u"Velquin PG Decoder"},
    {kSubtitleDecoderSubpicture, &CLSID_SubPicFilter, u"Velquin Subpicture Decoder"},
    {kSubtitleDecoderText, &CLSID_TextSTDecoder, u"Text Subtitle Decoder"},
};

}  // namespace

// The results are ordered top, bottom, left, right: half the difference between display and video,
// less the record's margin. With a display of 1920x1080, a video of 1920x800 and a top margin of
// 20, the top is (1080 - 800) / 2 - 20 = 120. Without a record they are all zero.
void SubtitleMargins(const VDMarginRecord* margin, int displayWidth, int displayHeight,
                     int videoWidth, int videoHeight, INT out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!margin) return;
    const int h = displayWidth >= 1 && videoWidth >= 1 ? (displayWidth - videoWidth) / 2 : 0;
    const int v = displayHeight >= 1 && videoHeight >= 1 ? (displayHeight - videoHeight) / 2 : 0;
    // Widened before subtracting, so extreme margins cannot overflow.
    const LONGLONG values[4] = {
        static_cast<LONGLONG>(v) - margin->top, static_cast<LONGLONG>(v) - margin->bottom,
        static_cast<LONGLONG>(h) - margin->left, static_cast<LONGLONG>(h) - margin->right};
    // A margin larger than the bar gives 0, not a negative value.
    for (int i = 0; i < 4; ++i) out[i] = values[i] < 1 ? 0 : static_cast<INT>(values[i]);
}

// Both the separate text decoder and the embedded one are told, where present. With two controls
// the result is that of the embedded one, which comes last.
HRESULT DShowPlayer::SendSubtitleMargins() {
    CritSecLock lock(&m_lock);
    ITextSTControl* const controls[] = {m_subtitles.textControl, m_subtitles.embeddedControl};
    if (!controls[0] && !controls[1]) return S_OK;
    INT margins[4];
    SubtitleMargins(BlackMarginRecord(), GetDisplayWidth(), GetDisplayHeight(),
                    m_videoInfo.videoWidth, m_videoInfo.videoHeight, margins);
    HRESULT hr = S_OK;
    for (ITextSTControl* c : controls)
        if (c) hr = c->SetVerticalMargins(margins);
    return hr;
}

HRESULT DShowPlayer::SendFrameInfo() {
    CritSecLock lock(&m_lock);
    ITextSTControl* const controls[] = {m_subtitles.textControl, m_subtitles.embeddedControl};
    if (!controls[0] && !controls[1]) return S_OK;
    const SubtitleParts& s = m_subtitles;
    TextSTFrameInfo info{};
    // A transcode size replaces the display size only when both sides are known. The aspect ratio
    // below is chosen separately, so the two may come from different sources.
    if (s.transcodeWidth >= 1 && s.transcodeHeight >= 1) {
        info.width = s.transcodeWidth;
        info.height = s.transcodeHeight;
    } else {
        info.width = GetDisplayWidth();
        info.height = GetDisplayHeight();
    }
    if (s.transcodeAspectX >= 1 && s.transcodeAspectY >= 1) {
        info.aspectX = s.transcodeAspectX;
        info.aspectY = s.transcodeAspectY;
    } else {
        info.aspectX = m_videoInfo.aspectX;
        info.aspectY = m_videoInfo.aspectY;
    }
    // Without a usable size nothing is sent, and this is no error; UpdateVideoInfo calls again
    // once it has a new description.
    if (info.width <= 0 || info.height <= 0) return S_OK;
    HRESULT hr = S_OK;
    for (ITextSTControl* c : controls)
        if (c) hr = c->SetVideoFrameInfo(&info);
    return hr;
}

// Lets go of the references and resets the kind, but leaves the graph's filter list alone;
// AddSubtitleDecoder is the one that removes a filter.
void DShowPlayer::DropSubtitleDecoder() {
    CritSecLock lock(&m_lock);
    ReleaseSet(m_subtitles.embeddedControl);
    ReleaseSet(m_subtitles.embedded);
    m_subtitleKind = kSubtitleDecoderNone;
}

// Replaces the embedded decoder by the one for m_subtitleKind. Kind none just removes the old
// filter and succeeds.
HRESULT DShowPlayer::AddSubtitleDecoder() {
    CritSecLock lock(&m_lock);
    SubtitleParts& s = m_subtitles;
    ReleaseSet(s.embeddedControl);
    if (s.embedded) {
        IPin* connected = nullptr;
        // A connected input pin means the decoder is in use, so it is neither removed nor
        // replaced. FindPin hands out a reference, which must be released.
        if (SUCCEEDED(FindPin(s.embedded, 1, PINDIR_INPUT, &connected)) && connected) {
            connected->Release();
            return E_UNEXPECTED;
        }
        // The graph drops the filter while this object still holds its own reference.
        if (m_builder) m_builder->RemoveFilter(s.embedded);
        ReleaseSet(s.embedded);
    }
    if (m_subtitleKind == kSubtitleDecoderNone) return S_OK;
    const KindFilter* filter = nullptr;
    for (const KindFilter& f : kKindFilters)
        if (f.kind == m_subtitleKind) filter = &f;
    if (!filter) return E_INVALIDARG;
    if (!m_builder) return E_POINTER;
    HRESULT hr = AddFilterByClsid(m_builder, filter->clsid, &s.embedded, filter->name);
    if (FAILED(hr)) return hr;
    // Only the text kind is asked for the control interface. If it has none, embeddedControl stays
    // null and the filter is still kept.
    if (filter->kind == kSubtitleDecoderText && s.embedded &&
        SUCCEEDED(s.embedded->QueryInterface(__uuidof(ITextSTControl),
                                             reinterpret_cast<void**>(&s.embeddedControl)))) {
        // A new decoder has missed the earlier updates, so it gets the current values at once;
        // their results do not affect hr.
        SendSubtitleMargins();
        SendFrameInfo();
    }
    return hr;
}
