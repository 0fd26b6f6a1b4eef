// The one-shot text render service: every call builds its own rasteriser
// from the call's record, so calls share nothing and may run on any thread.
#include <cstring>
#include <memory>

#include "baseclasses/trace.h"
#include "captionrender.h"
#include "settings.h"

namespace {

// Gives null when the library does not start, so callers get either a usable processor or nothing.
std::unique_ptr<CSubtitleTextProcessor> NewProcessor(const SubtitleOptions& options) {
    auto p =
        std::make_unique<CSubtitleTextProcessor>(options.Int("MultilinesHorAlignMode").value_or(0),
                                                 options.Int("AutoWrap").value_or(1) != 0);
    if (!p->InitLibrary()) return nullptr;
    return p;
}

// The checks and set-up RenderText and RenderTextEx share.
template <class Params>
HRESULT Prepare(const Params* p, std::unique_ptr<CSubtitleTextProcessor>* out) {
    // The record's size must match exactly, which catches a caller built with another layout or
    // passing the other record type.
    if (!p || p->size != sizeof(Params) || p->length <= 0 || p->aspectX <= 0 || p->aspectY <= 0)
        return E_INVALIDARG;
    if (!p->fontPath || !p->buffer || !p->text) return E_POINTER;
    if (p->pixelFormat != kTextPixelARGB32) return E_NOTIMPL;
    // Computed in 64 bits so that a large width and height cannot wrap. RenderTextEx relies on
    // this check when it fills the buffer.
    if (p->width < 0 || p->height < 0 ||
        int64_t(p->bufferSize) < int64_t(p->width) * int64_t(p->height) * 4)
        return E_INVALIDARG;
    const SubtitleOptions options = SubtitleOptions::Load();
    auto proc = NewProcessor(options);
    if (!proc) return E_FAIL;
    if (p->width != 0) proc->SetFrameSize(p->width, p->height);
    // Same rule as in SetTextboxInfo: missing and 0 both mean kAlignCentre.
    int align = options.Int("TextVerticalAlignMode").value_or(kAlignCentre);
    if (align == 0) align = kAlignCentre;
    if (!proc->LoadFontFile(p->fontPath)) return E_FAIL;
    proc->SetAspect(p->aspectX, p->aspectY, true);
    if (!proc->SetPixelSize(p->pixelSize)) return E_FAIL;
    proc->SetColors(p->textColor, p->borderColor);
    // The text box is the whole picture. *out is assigned only after this last step, so a failed
    // set-up leaves the caller's pointer null.
    if (!proc->SetTextbox(0, 0, p->width, p->height, align)) return E_FAIL;
    *out = std::move(proc);
    return S_OK;
}

}  // namespace

// Uses no member of the filter and takes no lock, so it neither sees the fonts and colours set
// through ITextSubtitle nor waits for decoding.
STDMETHODIMP CCaptionrender::RenderText(TextRenderParams* p) {
    TracePrint(5, "CCaptionrender::RenderText() is called. Begin.");
    std::unique_ptr<CSubtitleTextProcessor> proc;
    const HRESULT hr = Prepare(p, &proc);
    if (FAILED(hr)) return hr;
    const bool ok = proc->DrawSubtitleText(p->text, p->length, p->buffer, uint64_t(p->bufferSize),
                                           nullptr, true);
    TracePrint(5, "CCaptionrender::RenderText() is called. Left, bRet= %d.", int(ok));
    return ok ? S_OK : E_FAIL;
}

// Differs from RenderText in that the top bytes of the two colours are used as alpha and the
// picture is first filled with a background.
STDMETHODIMP CCaptionrender::RenderTextEx(TextRenderParamsEx* p) {
    TracePrint(5, "CCaptionrender::RenderTextEx() is called. Begin.");
    std::unique_ptr<CSubtitleTextProcessor> proc;
    const HRESULT hr = Prepare(p, &proc);
    if (FAILED(hr)) return hr;
    // Text and border each have their own alpha: a textColor of 0x80FFFFFF gives 0x80, or 128.
    proc->SetAlphas(uint8_t(p->textColor >> 24), uint8_t(p->borderColor >> 24));
    const uint64_t pixels = uint64_t(p->width) * uint64_t(p->height);
    // Filled before the drawing so that the text lies on top. memcpy writes each pixel without
    // needing the buffer to be aligned to four bytes.
    for (uint64_t i = 0; i < pixels; ++i) std::memcpy(p->buffer + i * 4, &p->backgroundColor, 4);
    // The last argument is false here, after the background fill, and true in RenderText, which
    // fills nothing.
    const bool ok = proc->DrawSubtitleText(p->text, p->length, p->buffer, uint64_t(p->bufferSize),
                                           nullptr, false);
    TracePrint(5, "CCaptionrender::RenderText() is called. Left, bRet= %d.", int(ok));
    return ok ? S_OK : E_FAIL;
}

// Measures a text without drawing it. There is no buffer or pixel format to check, so it makes its
// own checks instead of using Prepare.
STDMETHODIMP CCaptionrender::GetTextMetrics(TextMetricsParams* p, int32_t* width, int32_t* height) {
    TracePrint(5, "CCaptionrender::GetTextMetrics() is called. Begin.");
    if (!p || p->size != sizeof(TextMetricsParams) || p->length < 1 || p->aspectX < 1 ||
        p->aspectY < 1)
        return E_INVALIDARG;
    if (!p->text || !p->fontPath) return E_POINTER;
    auto proc = NewProcessor(SubtitleOptions::Load());
    if (!proc) return E_FAIL;
    // So large that wrapping never breaks a line.
    proc->SetFrameSize(1073741824, 1073741824);
    if (!proc->LoadFontFile(p->fontPath)) return E_FAIL;
    proc->SetAspect(p->aspectX, p->aspectY, true);
    if (!proc->SetPixelSize(p->pixelSize)) return E_FAIL;
    int w = 0, h = 0;
    const bool ok = proc->LayoutText(p->text, p->length, &w, &h);
    // The results are written only on success, and either pointer may be null if the caller wants
    // just one of them.
    if (ok) {
        if (width) *width = w;
        if (height) *height = h;
    }
    TracePrint(5, "CCaptionrender::GetTextMetrics() is called. Left, bRet= %d.", int(ok));
    return ok ? S_OK : E_FAIL;
}
