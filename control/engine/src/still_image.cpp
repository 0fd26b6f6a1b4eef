// Still images: fetched whole into one block and shown without a graph.
#include <cstdlib>

#include "critsec_lock.h"
#include "gdiplus/gdiplus.h"
#include "plovexengine/player.h"
#include "wirewarden/wirewarden.h"

namespace {
constexpr LONGLONG kFirstBlock = 8LL << 20;
constexpr LONGLONG kLargestBlock = 128LL << 20;
constexpr HRESULT kFetchKeepBlock = 0x10000;
}  // namespace

void DShowPlayer::FreeStillImage() {
    CritSecLock lock(&m_lock);
    std::free(m_stillImage.exchange(nullptr));
    m_stillImageSize = 0;
}

HRESULT DShowPlayer::OpenStillImage(LPCWSTR url, char* protocolInfo, int protocolInfoSize) {
    HRESULT hr;
    {
        CritSecLock lock(&m_lock);
        FreeStillImage();
        LONGLONG capacity = kFirstBlock;
        auto* block = static_cast<BYTE*>(std::malloc(static_cast<size_t>(capacity)));
        if (!block) {
            hr = E_OUTOFMEMORY;
        } else {
            for (;;) {
                char contentType[128] = "image/*";
                LONGLONG size = capacity;
                SMI_FETCH_REQUEST rq{url,
                                     0,
                                     0,
                                     block,
                                     &size,
                                     contentType,
                                     sizeof contentType,
                                     protocolInfo,
                                     protocolInfo ? static_cast<UINT_PTR>(protocolInfoSize) : 0};
                hr = smiFetchResource(&rq);
                m_stillImageSize = size;
                bool more = hr > 0 && (hr & SMI_FETCH_MORE_DATA) && !(hr & SMI_FETCH_NO_GROWTH);
                if (!more) break;
                LONGLONG wanted = (hr & SMI_FETCH_DOUBLE) ? capacity * 2 : size;
                if (wanted <= capacity || wanted > kLargestBlock) break;
                auto* grown = static_cast<BYTE*>(std::realloc(block, static_cast<size_t>(wanted)));
                if (!grown) break;
                block = grown;
                capacity = wanted;
            }
            if (hr == S_OK || hr == kFetchKeepBlock) {
                if (hr == S_OK && m_stillImageSize > 0 && m_stillImageSize < capacity) {
                    if (auto* shrunk = static_cast<BYTE*>(
                            std::realloc(block, static_cast<size_t>(m_stillImageSize))))
                        block = shrunk;
                }
                m_stillImage = block;
                std::free(m_url);
                m_url = DupString(url);
            } else {
                std::free(block);
            }
        }
        if (hr == S_OK || hr == kFetchKeepBlock) {
            SetState(kStateStopped);
        } else {
            if (hr > 0) hr = kStillImageFetchFailed;
            m_lastFailure = hr;
            m_stillImageSize = 0;
            SetState(kStateClosed);
        }
    }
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
    if ((mode & kResizeNaturalWhenFits) && cw >= iw && ch >= ih) {
        const LONG x = static_cast<LONG>((cw - iw) / 2), y = static_cast<LONG>((ch - ih) / 2);
        return {x, y, static_cast<LONG>(x + iw), static_cast<LONG>(y + ih)};
    }
    if (!(mode & kResizeKeepAspect)) return client;
    const LONGLONG a = cw * ih, b = ch * iw;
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
        FillRect(hdc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        UINT iw = 0, ih = 0;
        GdipGetImageWidth(image, &iw);
        GdipGetImageHeight(image, &ih);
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
    if (graphics) GdipDeleteGraphics(graphics);
    if (hdc) ReleaseDC(m_videoWindow, hdc);
    if (image) GdipDisposeImage(image);
    GdiplusShutdown(token);
    return hr;
}
