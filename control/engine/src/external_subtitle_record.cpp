// The external subtitle record: adding a source and the setters that pass
// a changed value on to the text decoder.
#include <algorithm>
#include <cstdlib>

#include "critsec_lock.h"
#include "external_subtitle.h"
#include "plovexengine/player.h"
#include "plovexengine/services.h"
#include "win32/file.h"
#include "win32/text.h"

namespace {

// Keeps the settings of one external subtitle in a record that outlives the filters, so they can
// be applied again for the next medium. AddExtSubtitle reads the source, fills a new record and
// swaps it in, then has the filters inserted if a graph exists. The setters compare and store
// under m_lock, and forward to the text decoder when one is present; otherwise
// SendSubtitleSettings delivers the stored values on insertion. They return E_NOTIMPL when
// subtitles are disabled, and those that need a record return E_POINTER without one.
constexpr int kExtensionChars = 16;

int ClampOpacity(int opacity) { return std::clamp(opacity, 0, 255); }

// Null matches only null, so a first font name counts as a change.
bool SameNameNoCase(LPCWSTR a, LPCWSTR b) {
    if (!a || !b) return a == b;
    return win32::WCmpI(a, b) == 0;
}

// Replaces a malloc'd string; false when out of memory.
bool ReplaceString(WCHAR** field, LPCWSTR value) {
    // The copy is made before the old string is freed, so the field keeps its value when memory
    // runs out. A null value clears the field.
    WCHAR* copy = nullptr;
    if (value && !(copy = DupString(value))) return false;
    std::free(*field);
    *field = copy;
    return true;
}

}  // namespace

void FreeExternalSubtitle(ExternalSubtitle* record) {
    if (!record) return;
    // The local copy is a temporary file owned by the record and is deleted with it, so the
    // filters reading it should be gone first.
    if (record->localCopy && *record->localCopy) DeleteFileW(record->localCopy);
    std::free(record->localCopy);
    std::free(record->source);
    std::free(record->fontName);
    std::free(record->fontName2);
    delete record;
}

// Splits the packed position: the low 16 bits are the percentage, and anything above them sets the
// flag. 0x10032 gives 50 with TRUE, 0x32 gives 50 with FALSE. The default value in the low half is
// passed as -1.
HRESULT SendSubtitlePosition(ITextSTControl* control, DWORD position) {
    const DWORD low = position & 0xFFFF;
    const INT percent = low == kSubtitleDefaultPosition ? -1 : static_cast<INT>(low);
    return control->SetSubtitleVerticalPos(percent, position > 0xFFFF ? TRUE : FALSE);
}

void SendSubtitleSettings(ITextSTControl* control, const ExternalSubtitle& r) {
    SendSubtitlePosition(control, r.position);
    // A second font requires the call that takes both fonts. With one font, a size of zero or less
    // is not sent, which leaves the decoder's own size.
    if (r.fontName2) {
        control->SetFontInfo(r.fontName, r.fontSize, r.fontName2, r.fontSize2);
    } else {
        control->SetFontName(r.fontName);
        if (r.fontSize > 0) control->SetAbsoluteFontSize(r.fontSize);
    }
    control->SetSubtitleColor(r.colour, 0);
    control->SetSubtitleTransparency(ClampOpacity(r.opacity));
    control->SetTimeOffset(r.delay);
    // An empty or inverted box is not sent, so the decoder keeps its own layout.
    if (r.boxLeft < r.boxRight && r.boxTop < r.boxBottom)
        control->SetTextboxInfo(r.boxLeft, r.boxTop, r.boxRight - r.boxLeft,
                                r.boxBottom - r.boxTop);
}

// An empty path removes the subtitle. The path already loaded only has its settings updated,
// without reading the file or rebuilding the filters. Another path replaces the record.
HRESULT DShowPlayer::AddExtSubtitle(LPCWSTR path, int position, LPCWSTR fontName, DWORD colour,
                                    int fontSize, int delay) {
    CritSecLock lock(&m_lock);
    if (!m_subtitles.enabled) return E_NOTIMPL;
    if (!path || !*path) {
        // The filters go before the record, since freeing it deletes the temporary file they may
        // have loaded. The result is ignored: without a graph there is nothing to take out.
        RemoveExternalSubtitle();
        FreeExternalSubtitle(m_subtitles.record);
        m_subtitles.record = nullptr;
        return S_OK;
    }
    if (m_subtitles.record && m_subtitles.record->source &&
        win32::WCmp(m_subtitles.record->source, path) == 0) {
        // The setters take m_lock again, which a critical section allows on the same thread.
        SetExtSubtitlePos(position);
        SetExtSubtitleFont(fontName, colour, fontSize);
        SetExtSubtitleDelayTime(delay);
        return S_OK;
    }

    int size = 0, type = kSubtitleUnknown;
    void* data = nullptr;
    WCHAR extension[kExtensionChars] = {};
    if (FAILED(ReadSubtitleSource(&size, &type, path, &data, extension, kExtensionChars)))
        return E_INVALIDARG;
    // The new record is whole before the current subtitle goes.
    auto* record = new (std::nothrow) ExternalSubtitle;
    // Preset for the allocation failures; the temporary file's failure sets its own code.
    HRESULT hr = E_OUTOFMEMORY;
    if (!record) goto fail;
    record->type = type;
    record->position = static_cast<DWORD>(position);
    record->fontSize = record->fontSize2 = fontSize;
    record->colour = colour;
    record->delay = delay;
    if (!ReplaceString(&record->fontName, fontName) || !ReplaceString(&record->source, path))
        goto fail;
    // When the reader returns no data, no copy is written and the parser later opens the source
    // directly.
    if (data) {
        record->localCopy = WriteTempFile(data, size, extension[0] ? extension : nullptr);
        if (!record->localCopy) {
            hr = E_INVALIDARG;
            goto fail;
        }
    }
    std::free(data);
    // The same order as for removal: filters first, then the old record with its temporary file.
    RemoveExternalSubtitle();
    FreeExternalSubtitle(m_subtitles.record);
    m_subtitles.record = record;
    // Without a graph the record waits for the next medium.
    return m_builder ? InsertExternalSubtitle(1) : S_OK;

// The new record was not yet stored, so freeing it here leaves the current subtitle untouched.
fail:
    std::free(data);
    FreeExternalSubtitle(record);
    return hr;
}

HRESULT DShowPlayer::SetExtSubtitlePos(int position) {
    CritSecLock lock(&m_lock);
    if (!m_subtitles.enabled) return E_NOTIMPL;
    ExternalSubtitle* r = m_subtitles.record;
    if (!r) return E_POINTER;
    if (r->position == static_cast<DWORD>(position)) return S_OK;
    r->position = static_cast<DWORD>(position);
    // Before the filters exist, the stored value is enough; it is sent when they are inserted.
    if (ITextSTControl* c = m_subtitles.textControl) SendSubtitlePosition(c, r->position);
    return S_OK;
}

// A null font name or a size below 1 means keep the current one. The colour has no such value and
// is compared each time. Each changed value goes to the decoder by its own call.
HRESULT DShowPlayer::SetExtSubtitleFont(LPCWSTR fontName, DWORD colour, int fontSize) {
    CritSecLock lock(&m_lock);
    if (!m_subtitles.enabled) return E_NOTIMPL;
    ExternalSubtitle* r = m_subtitles.record;
    if (!r) return E_POINTER;
    ITextSTControl* c = m_subtitles.textControl;
    if (fontName && !SameNameNoCase(fontName, r->fontName) &&
        ReplaceString(&r->fontName, fontName) && c)
        c->SetFontName(r->fontName);
    if (fontSize >= 1 && fontSize != r->fontSize) {
        r->fontSize = fontSize;
        if (c) c->SetAbsoluteFontSize(fontSize);
    }
    if (colour != r->colour) {
        r->colour = colour;
        if (c) c->SetSubtitleColor(colour, 0);
    }
    return S_OK;
}

HRESULT DShowPlayer::SetExtSubtitleOpaque(int opacity) {
    CritSecLock lock(&m_lock);
    if (!m_subtitles.enabled) return E_NOTIMPL;
    ExternalSubtitle* r = m_subtitles.record;
    if (!r) return E_POINTER;
    // Clamped before the comparison, so 300 counts as 255 and repeating it sends nothing.
    opacity = ClampOpacity(opacity);
    if (opacity == r->opacity) return S_OK;
    r->opacity = opacity;
    if (ITextSTControl* c = m_subtitles.textControl) c->SetSubtitleTransparency(opacity);
    return S_OK;
}

HRESULT DShowPlayer::SetExtSubtitleDelayTime(int delay) {
    CritSecLock lock(&m_lock);
    if (!m_subtitles.enabled) return E_NOTIMPL;
    ExternalSubtitle* r = m_subtitles.record;
    if (!r) return E_POINTER;
    if (delay == r->delay) return S_OK;
    r->delay = delay;
    if (ITextSTControl* c = m_subtitles.textControl) c->SetTimeOffset(delay);
    return S_OK;
}

// Arguments that are null or not positive leave their stored value alone. Since the decoder takes
// both fonts in one call, changes are collected first and then sent together from the record.
HRESULT DShowPlayer::SetExtSubtitleFontInfo(LPCWSTR fontName, int fontSize, LPCWSTR fontName2,
                                            int fontSize2) {
    CritSecLock lock(&m_lock);
    if (!m_subtitles.enabled) return E_NOTIMPL;
    ExternalSubtitle* r = m_subtitles.record;
    if (!r) return E_POINTER;
    bool changed = false;
    if (fontName && !SameNameNoCase(fontName, r->fontName) && ReplaceString(&r->fontName, fontName))
        changed = true;
    if (fontName2 && !SameNameNoCase(fontName2, r->fontName2) &&
        ReplaceString(&r->fontName2, fontName2))
        changed = true;
    if (fontSize > 0 && fontSize != r->fontSize) {
        r->fontSize = fontSize;
        changed = true;
    }
    if (fontSize2 > 0 && fontSize2 != r->fontSize2) {
        r->fontSize2 = fontSize2;
        changed = true;
    }
    if (changed)
        if (ITextSTControl* c = m_subtitles.textControl)
            c->SetFontInfo(r->fontName, r->fontSize, r->fontName2, r->fontSize2);
    return S_OK;
}

HRESULT DShowPlayer::SetExtSubtitleBoxInfo(int x, int y, int width, int height) {
    CritSecLock lock(&m_lock);
    if (!m_subtitles.enabled) return E_NOTIMPL;
    ExternalSubtitle* r = m_subtitles.record;
    if (!r) return E_POINTER;
    // A width or height that is not positive keeps the stored box, which is still sent again
    // below.
    if (width > 0 && height > 0) {
        r->boxLeft = x;
        r->boxTop = y;
        // The box is stored as edges and turned back into a size for the decoder: x 100 with width
        // 640 is kept as 100 and 740. The sum is formed in 64 bits to avoid int overflow.
        r->boxRight = static_cast<LONG>(static_cast<LONGLONG>(x) + width);
        r->boxBottom = static_cast<LONG>(static_cast<LONGLONG>(y) + height);
    }
    if (ITextSTControl* c = m_subtitles.textControl)
        c->SetTextboxInfo(r->boxLeft, r->boxTop, r->boxRight - r->boxLeft,
                          r->boxBottom - r->boxTop);
    return S_OK;
}

// Needs no subtitle record: the sizes are stored as given, and SendFrameInfo is called even when
// they are unchanged.
HRESULT DShowPlayer::SetTranscodeOutVideoSize(int width, int height, int aspectX, int aspectY) {
    CritSecLock lock(&m_lock);
    if (!m_subtitles.enabled) return E_NOTIMPL;
    m_subtitles.transcodeWidth = width;
    m_subtitles.transcodeHeight = height;
    m_subtitles.transcodeAspectX = aspectX;
    m_subtitles.transcodeAspectY = aspectY;
    SendFrameInfo();
    return S_OK;
}
