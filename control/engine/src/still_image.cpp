// Still images: fetched whole into one block and shown without a graph.
#include <cstdlib>

#include "critsec_lock.h"
#include "gdiplus/gdiplus.h"
#include "plovexengine/player.h"
#include "resource_fetch.h"

namespace {
// A positive result that OpenStillImage treats like S_OK: the fetched block is kept and shown.
constexpr HRESULT kFetchKeepBlock = 0x10000;
}  // namespace

// The pointer is swapped for null before the block is freed, so a later load cannot find the old
// address. A repeated call frees null, which does nothing.
void DShowPlayer::FreeStillImage() {
    CritSecLock lock(&m_lock);
    std::free(m_stillImage.exchange(nullptr));
    m_stillImageSize = 0;
}

HRESULT DShowPlayer::OpenStillImage(LPCWSTR url, char* protocolInfo, int protocolInfoSize) {
    HRESULT hr;
    {
        CritSecLock lock(&m_lock);
        // Takes m_lock a second time on this thread, so the lock has to be re-entrant. The old
        // picture is gone even if the fetch then fails.
        FreeStillImage();
        FetchedResource fetched;
        hr = FetchWhole(url, "image/*", &fetched, protocolInfo, protocolInfoSize);
        m_stillImageSize = fetched.size;
        if (hr == S_OK || hr == kFetchKeepBlock) {
            // Ownership of the block moves to the player, and FreeStillImage releases it later. On
            // the other branch it is freed at once.
            m_stillImage = fetched.data;
            std::free(m_url);
            m_url = DupString(url);
        } else {
            std::free(fetched.data);
        }
        if (hr == S_OK || hr == kFetchKeepBlock) {
            SetState(kStateStopped);
        } else {
            // A positive result would pass a SUCCEEDED test, so outside the two accepted values it
            // is replaced; negative codes are kept.
            if (hr > 0) hr = kStillImageFetchFailed;
            m_lastFailure = hr;
            m_stillImageSize = 0;
            SetState(kStateClosed);
        }
    }
    // Sent after the block above has given up its lock. The choice follows the stored pointer and
    // not hr, so a fetch that succeeds without data reports a failed open.
    SendNotify(m_stillImage.load() ? kNotifyOpened : kNotifyOpenFailed, 0);
    return hr;
}

namespace {

enum ResizeBits : int {
    kResizeKeepAspect = 1,
    kResizeNaturalWhenFits = 4,
};

// Where the image goes in the client area.
RECT PlaceImage(const RECT& client, LONGLONG iw, LONGLONG ih, int mode) {
    const LONGLONG cw = client.right - client.left, ch = client.bottom - client.top;
    // A 400x300 image in an 800x600 client keeps its size and lands at {200, 150, 600, 450}.
    if ((mode & kResizeNaturalWhenFits) && cw >= iw && ch >= ih) {
        const LONG x = static_cast<LONG>((cw - iw) / 2), y = static_cast<LONG>((ch - ih) / 2);
        return {x, y, static_cast<LONG>(x + iw), static_cast<LONG>(y + ih)};
    }
    if (!(mode & kResizeKeepAspect)) return client;
    // Cross products compare the two aspect ratios without division; 64 bits keep them from
    // overflowing.
    const LONGLONG a = cw * ih, b = ch * iw;
    // For 1600x900 in 800x600, a is 720000 and b is 960000. The height becomes 800 * 900 / 1600 =
    // 450 and the top (600 - 450) / 2 = 75.
    if (a < b) {  // the width limits
        const LONGLONG h = cw * ih / iw, y = (ch - h) / 2;
        return {0, static_cast<LONG>(y), static_cast<LONG>(cw), static_cast<LONG>(y + h)};
    }
    if (a > b) {
        const LONGLONG w = ch * iw / ih, x = (cw - w) / 2;
        return {static_cast<LONG>(x), 0, static_cast<LONG>(x + w), static_cast<LONG>(ch)};
    }
    return client;
}

}  // namespace

// Holds the lock for the whole drawing, so FreeStillImage on another thread cannot take the block
// away meanwhile. The size test protects the narrowing to UINT below.
HRESULT DShowPlayer::DrawStillImage() {
    CritSecLock lock(&m_lock);
    const BYTE* data = m_stillImage.load();
    if (!data || !m_videoWindow || m_stillImageSize <= 0 || m_stillImageSize > UINT32_MAX)
        return E_INVALIDARG;
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    if (GdiplusStartup(&token, &input, nullptr) != Ok) return E_FAIL;
    GpImage* image = nullptr;
    GpGraphics* graphics = nullptr;
    HRESULT hr = E_FAIL;
    HDC hdc = nullptr;
    if (GdipLoadImageFromMemory(data, static_cast<UINT>(m_stillImageSize), &image) == Ok &&
        (hdc = GetDC(m_videoWindow)) != nullptr) {
        RECT client{};
        GetClientRect(m_videoWindow, &client);
        // Blackens the whole client area first, which leaves the bars around a smaller picture
        // black.
        FillRect(hdc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        UINT iw = 0, ih = 0;
        GdipGetImageWidth(image, &iw);
        GdipGetImageHeight(image, &ih);
        // An image without width or height still counts as drawn: the window is simply black.
        hr = S_OK;
        if (iw > 0 && ih > 0) {
            const RECT to = PlaceImage(client, iw, ih, ResizeMode());
            if (!IsRectEmpty(&to) &&
                (GdipCreateFromHDC(hdc, &graphics) != Ok ||
                 GdipDrawImageRectI(graphics, image, to.left, to.top, to.right - to.left,
                                    to.bottom - to.top) != Ok))
                hr = E_FAIL;
        }
    }
    // The graphics object goes before the DC it draws on, and both GDI+ objects go before the
    // shutdown that ends their library.
    if (graphics) GdipDeleteGraphics(graphics);
    if (hdc) ReleaseDC(m_videoWindow, hdc);
    if (image) GdipDisposeImage(image);
    GdiplusShutdown(token);
    return hr;
}
