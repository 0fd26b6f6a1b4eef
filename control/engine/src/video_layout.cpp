// The video description, the picture's place in the window by the resize
// mode, and the overlay boxes in display or video coordinates.
#include <algorithm>

#include "critsec_lock.h"
#include "outside_decoders/decoder_interfaces.h"
#include "plovexengine/compositor.h"
#include "plovexengine/player.h"
#include "ui/gdi.h"

namespace {

// The bits combine: 5 shows the picture at its own size when it fits and otherwise scales it in
// proportion. With neither bit it is stretched over the whole target.
enum ResizeBits : int { kKeepAspect = 1, kNaturalWhenFits = 4 };
constexpr double kDefaultFrameRate = 25.0;

}  // namespace

// An existing border window is rebuilt for the new parent window; if there was none, none is made
// here.
void DShowPlayer::SetVideoWindow(HWND window) {
    CritSecLock lock(&m_lock);
    bool replaced = false;
    if (window != m_videoWindow) {
        // Taken inside m_lock and given up at the end of the block, before PlaceBorderWindow runs.
        std::lock_guard<std::mutex> border(m_borderLock);
        if (m_border) {
            delete m_border;
            m_border = m_borderFactory && window ? m_borderFactory(window) : nullptr;
            if (m_border) m_border->SetFrameColour(m_borderColour);
            replaced = true;
        }
    }
    m_videoWindow = window;
    if (m_windowless) m_windowless->SetVideoClippingWindow(window);
    // Waits until the new window is stored and handed to the renderer, so the border is placed
    // against the current one.
    if (replaced) PlaceBorderWindow(0);
}

// A record passed in takes precedence; otherwise the video decoder is asked. With neither, the
// stored description is reset to its defaults.
HRESULT DShowPlayer::UpdateVideoInfo(const VIDEOINFOHEADER2* record) {
    CritSecLock lock(&m_lock);
    IVideoDecoderInfo* info = nullptr;
    if (!record && m_videoDecoder &&
        SUCCEEDED(m_videoDecoder->QueryInterface(__uuidof(IVideoDecoderInfo),
                                                 reinterpret_cast<void**>(&info))))
        record = info->GetVideoInfo();
    VideoInfo v;
    if (record) {
        // Frame times count in units of 100 ns: 400000 gives 1e7 / 400000 = 25 frames a second.
        v.frameRate = record->AvgTimePerFrame > 0
                          ? 1e7 / static_cast<double>(record->AvgTimePerFrame)
                          : kDefaultFrameRate;
        v.bitRate = static_cast<int>(record->dwBitRate);
        v.videoWidth = record->bmiHeader.biWidth;
        v.videoHeight = record->bmiHeader.biHeight;
        v.aspectX = static_cast<int>(record->dwPictAspectRatioX);
        v.aspectY = static_cast<int>(record->dwPictAspectRatioY);
        LONG w = 0, h = 0;
        if (v.videoWidth > 0 && v.videoHeight > 0 && v.aspectX > 0 && v.aspectY > 0 &&
            m_windowless && SUCCEEDED(m_windowless->GetNativeVideoSize(&w, &h, nullptr, nullptr)) &&
            w > 0 && h > 0) {
            // One side of the renderer's size equals the coded picture, so the other is derived
            // from the aspect ratio. For 720x576 at 16:9 with a native height of 576, the width is
            // 576 * 16 / 9 = 1024. The product is formed in 64 bits before the division, which
            // loses less.
            if (h == v.videoHeight) {
                v.displayWidth = static_cast<int>(int64_t{h} * v.aspectX / v.aspectY);
                v.displayHeight = h;
            } else if (w == v.videoWidth) {
                v.displayWidth = w;
                v.displayHeight = static_cast<int>(int64_t{w} * v.aspectY / v.aspectX);
            } else {
                // Neither side matches the coded picture, so the renderer's size is taken as it
                // is.
                v.displayWidth = w;
                v.displayHeight = h;
            }
        }
    }
    // The record may belong to the decoder, so its interface is released only after the last field
    // has been read. Below, record is just tested for null.
    if (info) info->Release();
    VideoInfo& s = m_videoInfo;
    // With the same geometry just the two rates are updated, which saves a new layout. If the
    // display size is still unknown, the code goes on so that LayoutVideo can ask for it again.
    if (record && v.displayWidth == s.displayWidth && v.displayHeight == s.displayHeight &&
        v.videoWidth == s.videoWidth && v.videoHeight == s.videoHeight && v.aspectX == s.aspectX &&
        v.aspectY == s.aspectY) {
        s.frameRate = v.frameRate;
        s.bitRate = v.bitRate;
        if (s.displayWidth > 0 && s.displayHeight > 0) return S_OK;
    }
    s = v;
    // Comes first because it can fill in a missing display size, which s, a reference to
    // m_videoInfo, then passes to the compositor and the subtitle decoders.
    LayoutVideo(nullptr, 1);
    if (m_compositor) m_compositor->SetTargetSize(s.displayWidth, s.displayHeight);
    SendSubtitleMargins();
    SendFrameInfo();
    return S_OK;
}

// Without a target the client area of the video window is used. A renderer gets the new rectangle;
// without one a still image is redrawn directly.
HRESULT DShowPlayer::LayoutVideo(const RECT* target, int erase) {
    CritSecLock lock(&m_lock);
    HRESULT hr = S_OK;
    if (m_windowless) {
        RECT t{};
        if (target)
            t = *target;
        else if (m_videoWindow)
            GetClientRect(m_videoWindow, &t);
        VideoInfo& v = m_videoInfo;
        // The renderer may not have known its size earlier; the answer is kept in m_videoInfo for
        // later callers.
        if (v.displayWidth < 1 || v.displayHeight < 1) {
            LONG w = 0, h = 0;
            if (SUCCEEDED(m_windowless->GetNativeVideoSize(&w, &h, nullptr, nullptr)))
                v.displayWidth = w, v.displayHeight = h;
        }
        const int64_t tw = t.right - t.left, th = t.bottom - t.top;
        const int64_t dw = v.displayWidth, dh = v.displayHeight;
        // Starting with the whole target covers two cases: an unknown display size and plain
        // stretching.
        RECT placed = t;
        // Display-to-window scales for the compositor; at natural size both stay 1.
        double sx = 1.0, sy = 1.0;
        if (dw > 0 && dh > 0) {
            if ((ResizeMode() & kNaturalWhenFits) && tw >= dw && th >= dh) {
                const LONG x = static_cast<LONG>(t.left + (tw - dw) / 2);
                const LONG y = static_cast<LONG>(t.top + (th - dh) / 2);
                placed = {x, y, static_cast<LONG>(x + dw), static_cast<LONG>(y + dh)};
            } else {
                // Without the aspect bit the two scales may differ, and the picture fills the
                // target.
                sx = static_cast<double>(tw) / static_cast<double>(dw);
                sy = static_cast<double>(th) / static_cast<double>(dh);
                if (ResizeMode() & kKeepAspect) {
                    // Compares the ratios by cross products. A 1920x1080 picture in a 1000x1000
                    // target gives 1080000 <= 1920000, so the height is 1080 * 1000 / 1920 = 562
                    // and the top (1000 - 562) / 2 = 219.
                    if (dh * tw <= th * dw) {  // the width limits
                        sy = sx;
                        const int64_t h = dh * tw / dw;
                        const LONG y = static_cast<LONG>(t.top + (th - h) / 2);
                        placed = {t.left, y, t.right, static_cast<LONG>(y + h)};
                    } else {
                        // The height limits. An 800x600 picture in a 1600x600 target keeps a width
                        // of 800 and starts at (1600 - 800) / 2 = 400.
                        sx = sy;
                        const int64_t w = dw * th / dh;
                        const LONG x = static_cast<LONG>(t.left + (tw - w) / 2);
                        placed = {x, t.top, static_cast<LONG>(x + w), t.bottom};
                    }
                }
            }
        }
        hr = m_windowless->SetVideoPosition(nullptr, &placed);
        // The compositor's scale changes only once the renderer has accepted the rectangle, so the
        // overlays keep matching the picture.
        if (SUCCEEDED(hr) && m_compositor) m_compositor->SetScale(sx, sy);
        if (m_videoWindow) InvalidateRect(m_videoWindow, nullptr, erase);
    } else if (IsStillImage()) {
        hr = DrawStillImage();
    }
    PlaceBorderWindow(0);  // the selection border follows the picture
    return hr;
}

// The given DC is used by the renderer alone; DrawStillImage gets its own from the window.
HRESULT DShowPlayer::RepaintVideo(HDC hdc) {
    CritSecLock lock(&m_lock);
    if (m_windowless) return m_windowless->RepaintVideo(m_videoWindow, hdc);
    if (IsStillImage()) return DrawStillImage();
    return S_OK;
}

HRESULT DShowPlayer::GetVideoPosition(RECT* source, RECT* destination) {
    CritSecLock lock(&m_lock);
    return m_windowless ? m_windowless->GetVideoPosition(source, destination) : E_NOTIMPL;
}

HRESULT DShowPlayer::GetSoundLevel(INT32* count, INT32* levels) {
    CritSecLock lock(&m_lock);
    return m_soundLevel ? m_soundLevel->GetSoundLevel(count, levels) : E_NOTIMPL;
}

// Asks the renderer when the stored size is incomplete and stores both sides, so later calls need
// no query. Without an answer the stored value is returned, which may be 0.
int DShowPlayer::GetDisplayWidth() {
    CritSecLock lock(&m_lock);
    VideoInfo& v = m_videoInfo;
    if ((v.displayWidth < 1 || v.displayHeight < 1) && m_windowless) {
        LONG w = 0, h = 0;
        if (SUCCEEDED(m_windowless->GetNativeVideoSize(&w, &h, nullptr, nullptr)))
            v.displayWidth = w, v.displayHeight = h;
    }
    return v.displayWidth;
}

int DShowPlayer::GetDisplayHeight() {
    // Called for its side effect: it fills in the height along with the width.
    GetDisplayWidth();
    CritSecLock lock(&m_lock);
    return m_videoInfo.displayHeight;
}

// Takes no lock itself; its callers hold m_lock. With a video width of 720 and a display width of
// 1024, x = 360 becomes 512. Division drops the fraction, so a round trip can lose a pixel: 100
// becomes 142 and comes back as 99. While a size is unknown the point stays unchanged.
void DShowPlayer::ConvertBoxPoint(LONG* x, LONG* y, bool toDisplay) const {
    const VideoInfo& v = m_videoInfo;
    if (v.videoWidth < 1 || v.videoHeight < 1 || v.displayWidth < 1 || v.displayHeight < 1) return;
    if (v.videoWidth != v.displayWidth)
        *x = static_cast<LONG>(toDisplay ? int64_t{*x} * v.displayWidth / v.videoWidth
                                         : int64_t{*x} * v.videoWidth / v.displayWidth);
    if (v.videoHeight != v.displayHeight)
        *y = static_cast<LONG>(toDisplay ? int64_t{*y} * v.displayHeight / v.videoHeight
                                         : int64_t{*y} * v.videoHeight / v.displayHeight);
}

// The compositor is given boxes in display coordinates, so a rectangle in video coordinates is
// converted first. A null rect is passed on as a flag, with the box's own rectangle left empty.
HRESULT DShowPlayer::AddRectBox(DWORD type, const RECT* rect, int inMode, int outMode, int lineX,
                                int lineY, DWORD colour, int show, int replace) {
    CritSecLock lock(&m_lock);
    if (!m_compositor) return E_NOTIMPL;
    OverlayBox box{type, {}, lineX, lineY, colour, show};
    if (rect) {
        box.rect = *rect;
        if (inMode == kBoxVideo) {
            ConvertBoxPoint(&box.rect.left, &box.rect.top, true);
            ConvertBoxPoint(&box.rect.right, &box.rect.bottom, true);
        }
    }
    bool changed = false;
    HRESULT hr = m_compositor->AddBox(box, rect != nullptr, replace != 0, &changed);
    if (FAILED(hr)) return hr;
    IPlaybackEvent* sink = m_sink.load();
    // The sink hears only of a selection box that really changed and came with a rectangle.
    if (changed && type == kSelectionBoxType && rect && sink) {
        // With equal modes the caller's rectangle is reported untouched, which avoids the rounding
        // of a conversion there and back. Otherwise box.rect already holds display coordinates,
        // and only video output needs another step.
        RECT r = outMode == inMode ? *rect : box.rect;
        if (outMode != inMode && outMode == kBoxVideo) {
            ConvertBoxPoint(&r.left, &r.top, false);
            ConvertBoxPoint(&r.right, &r.bottom, false);
        }
        sink->OnSelBoxPosition(r.left, r.top, r.right, r.bottom);
    }
    return hr;
}

HRESULT DShowPlayer::GetRectBox(DWORD type, RECT* out, int outMode) {
    CritSecLock lock(&m_lock);
    OverlayBox box;
    // Tests out and the compositor before the lookup, and leaves out unwritten when no box is
    // found.
    if (!out || !m_compositor || !m_compositor->FindBox(type, &box)) return E_INVALIDARG;
    *out = box.rect;
    if (outMode == kBoxVideo) {
        ConvertBoxPoint(&out->left, &out->top, false);
        ConvertBoxPoint(&out->right, &out->bottom, false);
    }
    return S_OK;
}

HRESULT DShowPlayer::RemoveRectBox(DWORD mask, LONG left, LONG top) {
    CritSecLock lock(&m_lock);
    // Compares the whole mask, so a mask that combines the selection box with other types does not
    // close the border window.
    if (mask == kSelectionBoxType) CloseBorderWindow();
    POINT at{left, top};
    // S_FALSE covers both a missing compositor and a call that removed nothing.
    return m_compositor && m_compositor->RemoveBoxes(mask, &at) ? S_OK : S_FALSE;
}

HRESULT DShowPlayer::RemoveRectBoxWithType(DWORD mask) {
    CritSecLock lock(&m_lock);
    if (mask == kSelectionBoxType) CloseBorderWindow();
    return m_compositor && m_compositor->RemoveBoxes(mask, nullptr) ? S_OK : S_FALSE;
}

HRESULT DShowPlayer::ShowRectBox(DWORD mask, int show) {
    CritSecLock lock(&m_lock);
    return m_compositor && m_compositor->ShowBoxes(mask, show) ? S_OK : S_FALSE;
}

// Only converts and reports; no box is stored.
HRESULT DShowPlayer::ReportSelPoint(int x, int y, int inMode, int outMode, int flag) {
    IPlaybackEvent* sink = m_sink.load();
    if (!sink) return S_OK;
    LONG px = x, py = y;
    {
        CritSecLock lock(&m_lock);
        // A point is converted only between differing modes and towards a known one; otherwise it
        // is reported as given.
        if (inMode != outMode && (outMode == kBoxVideo || outMode == kBoxDisplay))
            ConvertBoxPoint(&px, &py, outMode == kBoxDisplay);
    }
    // Called after the lock is released, so the sink's code does not run under it on account of
    // this method.
    sink->OnSelPointPosition(px, py, flag);
    return S_OK;
}
