// ITextSTControl: the page's font, size, colours, position and timing.
#include "textst_filter.h"
#include "win32/debug.h"

// The fallback font is loaded too when no listed name exists, so E_FAIL here still means that the
// font may have changed.
STDMETHODIMP CTextSTDecoderFilter::SetFontName(LPCWSTR key) {
    OutputDebugStringW(
        (u"CTextSTDecoderFilter::SetFontName( " + std::u16string(key ? key : u"") + u")").c_str());
    std::string path;
    const bool listed = m_settings.ResolveFont(key, &path);
    m_pProcessor->LoadFontFile(path.c_str());
    const std::string backup = m_settings.BackupFont();
    // The backup is loaded only when it is another file than the main font.
    if (!backup.empty() && backup != path) m_pProcessor->LoadBackupFontFile(backup.c_str());
    return listed ? S_OK : E_FAIL;
}

STDMETHODIMP CTextSTDecoderFilter::SetRelativeFontSize(INT step) {
    if (step < -2 || step > 2) return E_FAIL;
    m_pProcessor->SetRelativeSize(step);
    return S_OK;
}

STDMETHODIMP CTextSTDecoderFilter::SetAbsoluteFontSize(INT pixels) {
    return m_pProcessor->SetPixelSize(pixels) ? S_OK : E_FAIL;
}

STDMETHODIMP CTextSTDecoderFilter::SetBorderThickness(INT thickness) {
    if (thickness < 0 || thickness > 3) return E_FAIL;
    m_pProcessor->SetBorderThickness(thickness);
    return S_OK;
}

STDMETHODIMP CTextSTDecoderFilter::SetSubtitleColor(DWORD textRgb, DWORD borderRgb) {
    m_pProcessor->SetColors(textRgb, borderRgb);
    return S_OK;
}

STDMETHODIMP CTextSTDecoderFilter::SetSubtitleTransparency(INT alpha) {
    m_pProcessor->SetAlphas(uint8_t(alpha), uint8_t(alpha));
    return S_OK;
}

STDMETHODIMP CTextSTDecoderFilter::SetSubtitleVerticalPos(INT percent, BOOL wholeFrame) {
    // -1 is accepted besides the percentages 0 to 100 and is passed on unchanged.
    if (percent < -1 || percent > 100) return E_FAIL;
    m_pProcessor->SetVerticalPosition(percent, wholeFrame != FALSE);
    return S_OK;
}

STDMETHODIMP CTextSTDecoderFilter::SetVideoFrameInfo(const TextSTFrameInfo* info) {
    if (!info) return E_FAIL;
    // The presenter pass draws into the canvas under this same lock, so the buffer can't be
    // swapped in the middle of a drawing.
    std::lock_guard<std::mutex> lock(m_queueLock);
    return MakeCanvas(*info);
}

HRESULT CTextSTDecoderFilter::MakeCanvas(const TextSTFrameInfo& info) {
    // A zero or negative aspect has no canvas: refused like a bad size.
    if (info.width <= 0 || info.height <= 0 || info.aspectX <= 0 || info.aspectY <= 0)
        return E_FAIL;
    // The ratio stretches the width until canvas pixels are square. A 1440x1080 frame at 16:9
    // gives 17280 / 12960 = 1.333, so the canvas is 1920x1080.
    const float ratio =
        float(double(info.aspectX) * info.height) / float(double(info.aspectY) * info.width);
    const int width = int(float(info.width) * ratio);
    // Positive input can still truncate to nothing: 10x10 at 1:20 has ratio 0.05 and width 0.5,
    // which becomes 0.
    if (width <= 0) return E_FAIL;
    std::vector<BYTE> canvas;
    // The new buffer is built aside, so a failed allocation leaves the old canvas and its sizes in
    // place.
    try {
        canvas.resize(size_t(width) * size_t(info.height) * 4);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_canvas.swap(canvas);
    m_canvasWidth = width;
    m_canvasHeight = info.height;
    m_pProcessor->SetFrameSize(width, info.height);
    // The box depends on the canvas only through the ratio, so an unchanged ratio needs no new
    // box. The result is ignored: a box that was not set yet has width 0 and is refused, but the
    // canvas stands.
    if (ratio != m_canvasRatio) {
        m_canvasRatio = ratio;
        ApplyTextbox();
    }
    return S_OK;
}

STDMETHODIMP CTextSTDecoderFilter::SetTimeOffset(LONG milliseconds) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    // Milliseconds become 100 ns units. The presenter subtracts the offset from the stream time,
    // so a positive one delays texts: with 500, a text starting at 3 s is due at 3.5 s.
    m_offset = REFERENCE_TIME(milliseconds) * 10000;
    return S_OK;
}

STDMETHODIMP CTextSTDecoderFilter::SetVerticalMargins(const INT* margins) {
    CheckPointer(margins, E_POINTER);
    if (margins[0] < 0 || margins[1] < 0) return E_FAIL;
    m_pProcessor->SetMargins(margins[0], margins[1]);
    return S_OK;
}

STDMETHODIMP CTextSTDecoderFilter::SetFontInfo(LPCWSTR key1, INT size1, LPCWSTR key2, INT size2) {
    if (!key1 || !*key1 || !key2 || !*key2) return E_FAIL;
    std::string path1, path2;
    const bool listed1 = m_settings.ResolveFont(key1, &path1);
    const bool listed2 = m_settings.ResolveFont(key2, &path2);
    // Both fonts are handed over before the verdict, fallbacks included; S_OK needs both keys
    // resolved and the load done.
    const bool loaded = m_pProcessor->SetDualFonts(path1.c_str(), size1, path2.c_str(), size2);
    return listed1 && listed2 && loaded ? S_OK : E_FAIL;
}

STDMETHODIMP CTextSTDecoderFilter::SetTextboxInfo(INT x, INT y, INT width, INT height) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    // The box is stored before it is checked, so even a refused one is tried again when the ratio
    // changes.
    m_box[0] = x, m_box[1] = y, m_box[2] = width, m_box[3] = height;
    m_boxAlignMode = m_settings.Int(u"SubtitleOption", u"TextVerticalAlignMode", 2);
    return ApplyTextbox();
}

// The box in canvas pixels: x and width follow the canvas ratio.
HRESULT CTextSTDecoderFilter::ApplyTextbox() {
    // With ratio 1.333, x 90 and width 1260 become 120 and 1680; y and height stay as given.
    const int x = int(float(m_box[0]) * m_canvasRatio);
    const int width = int(float(m_box[2]) * m_canvasRatio);
    const int y = m_box[1], height = m_box[3];
    if (x < 0 || y < 0 || width <= 0 || height <= 0) return E_FAIL;
    return m_pProcessor->SetTextbox(x, y, width, height, m_boxAlignMode) ? S_OK : E_FAIL;
}
