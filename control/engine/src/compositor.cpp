/*
 * Copies the video picture onto the VMR9 render target and paints coloured frames around a list of
 * rectangles over it. AddBox, RemoveBoxes and ShowBoxes maintain that list, and the renderer's
 * call to CompositeImage reads it with the current scale and target size. One mutex guards the
 * list, scale and size, so they can be changed from other threads while video plays. A change
 * shows up the next time a picture is composed. The object lives by its COM reference count.
 */
#include "plovexengine/compositor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "d3d9/d3d9.h"
#include "win32/sync.h"

// Gives null when memory runs out.
CVideoCompositor9* CVideoCompositor9::Create() { return new (std::nothrow) CVideoCompositor9; }

STDMETHODIMP CVideoCompositor9::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(IVMRImageCompositor9)) {
        *ppv = static_cast<IVMRImageCompositor9*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CVideoCompositor9::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_ref));
}

STDMETHODIMP_(ULONG) CVideoCompositor9::Release() {
    LONG n = InterlockedDecrement(&m_ref);
    if (n == 0) delete this;
    // Uses the local count, since the object may already be deleted.
    return static_cast<ULONG>(n);
}

void CVideoCompositor9::SetScale(double x, double y) {
    std::lock_guard<std::mutex> g(m_lock);
    // The lower bound keeps the divisions in CompositeImage away from zero and negative scales.
    m_scaleX = std::max(x, 0.001);
    m_scaleY = std::max(y, 0.001);
}

void CVideoCompositor9::SetTargetSize(int width, int height) {
    std::lock_guard<std::mutex> g(m_lock);
    m_targetWidth = width;
    m_targetHeight = height;
}

// The edges keep their width on screen whatever the picture's scale; they
// grow outwards from the box and are clipped to the surface.
STDMETHODIMP CVideoCompositor9::CompositeImage(IUnknown* device, IDirect3DSurface9* target,
                                               AM_MEDIA_TYPE*, REFERENCE_TIME, REFERENCE_TIME,
                                               D3DCOLOR, VMR9VideoStreamInfo* streams, UINT count) {
    if (!device || !target || !streams) return E_POINTER;
    IDirect3DDevice9* d3d = nullptr;
    HRESULT hr = device->QueryInterface(__uuidof(IDirect3DDevice9), reinterpret_cast<void**>(&d3d));
    if (FAILED(hr)) return hr;
    d3d->BeginScene();
    // Only the first stream is drawn, its whole surface stretched over the whole target.
    if (count > 0 && streams[0].pddsVideoSurface)
        d3d->StretchRect(streams[0].pddsVideoSurface, nullptr, target, nullptr, D3DTEXF_NONE);
    {
        // Held while the frames are painted, so a method that changes the boxes waits until they
        // are done.
        std::lock_guard<std::mutex> g(m_lock);
        LONG W = m_targetWidth, H = m_targetHeight;
        if (W <= 0 || H <= 0) {  // unknown: the surface itself bounds the fills
            D3DSURFACE_DESC desc{};
            if (SUCCEEDED(target->GetDesc(&desc))) {
                if (W <= 0) W = static_cast<LONG>(desc.Width);
                if (H <= 0) H = static_cast<LONG>(desc.Height);
            }
        }
        for (const OverlayBox& b : m_boxes) {
            const RECT& r = b.rect;
            if (!b.show || r.left >= r.right || r.top >= r.bottom || !b.lineX || !b.lineY) continue;
            // Dividing by the scale cancels the later scaling: a 3-pixel line at scale 0.5 is
            // drawn 6 wide. Rounding up keeps a thin line at one pixel or more when the scale is
            // above 1.
            const LONG wX = static_cast<LONG>(std::ceil(b.lineX / m_scaleX));
            const LONG wY = static_cast<LONG>(std::ceil(b.lineY / m_scaleY));
            // Forces full opacity and ignores the top byte of the box's colour.
            const D3DCOLOR c = 0xFF000000u | (b.colour & 0xFFFFFF);
            // A size that is still unknown here sets no upper limit.
            auto capX = [&](LONG v) { return W > 0 ? std::min(v, W) : v; };
            auto capY = [&](LONG v) { return H > 0 ? std::min(v, H) : v; };
            // The left edge ends on the box's first column: left 100 and width 4 fill columns 97
            // to 100. At the surface border it starts at 0 and keeps its full width by reaching
            // into the box.
            const LONG x0 = std::max<LONG>(0, r.left - wX + 1), x1 = capX(r.right + wX);
            const LONG ty0 = std::max<LONG>(0, r.top - wY + 1);
            LONG rx0 = r.right, rx1 = capX(r.right + wX);
            // A right edge that would be cut off moves inwards instead: with W 640, right 638 and
            // width 4 it fills 636 to 639. The bottom edge below follows the same rule.
            if (rx1 < r.right + wX) rx0 = std::max<LONG>(0, W - wX);
            LONG by0 = r.bottom, by1 = capY(r.bottom + wY);
            if (by1 < r.bottom + wY) by0 = std::max<LONG>(0, H - wY);
            // Top and bottom run the full outer width and so fill the corners; the side edges
            // cover only the box's own height.
            const RECT edges[] = {
                {x0, ty0, x1, capY(ty0 + wY)},  // top
                {rx0, r.top, rx1, r.bottom},    // right
                {x0, by0, x1, by1},             // bottom
                {x0, r.top, x0 + wX, r.bottom}  // left
            };
            for (const RECT& e : edges)
                if (e.left < e.right && e.top < e.bottom) d3d->ColorFill(target, &e, c);
        }
    }
    d3d->EndScene();
    d3d->Release();
    return S_OK;
}

// Updates a box of the same type or appends a new one. With haveRect set and replace not, the
// top-left corner must match too, so one type can have several boxes at different places. An
// identical box returns S_FALSE and leaves *changed false.
HRESULT CVideoCompositor9::AddBox(const OverlayBox& box, bool haveRect, bool replace,
                                  bool* changed) {
    std::lock_guard<std::mutex> g(m_lock);
    *changed = false;
    OverlayBox* found = nullptr;
    for (OverlayBox& b : m_boxes) {
        if (b.type != box.type) continue;
        if (replace || !haveRect || (b.rect.left == box.rect.left && b.rect.top == box.rect.top)) {
            found = &b;
            break;
        }
    }
    if (found) {
        const OverlayBox& f = *found;
        if (f.rect.left == box.rect.left && f.rect.top == box.rect.top &&
            f.rect.right == box.rect.right && f.rect.bottom == box.rect.bottom &&
            f.lineX == box.lineX && f.lineY == box.lineY && f.colour == box.colour &&
            f.show == box.show)
            return S_FALSE;
        *found = box;
    } else {
        try {
            m_boxes.push_back(box);
        } catch (const std::bad_alloc&) {
            // A failed push_back leaves the list as it was, and the exception becomes an error
            // code for the caller.
            return E_INVALIDARG;
        }
    }
    *changed = true;
    return S_OK;
}

// Needs the exact type, unlike the mask tests in RemoveBoxes and ShowBoxes. It hands out a copy,
// because a pointer into the list would lose its protection once the lock is released.
bool CVideoCompositor9::FindBox(DWORD type, OverlayBox* out) {
    std::lock_guard<std::mutex> g(m_lock);
    for (const OverlayBox& b : m_boxes)
        if (b.type == type) {
            *out = b;
            return true;
        }
    return false;
}

// The mask selects every type that shares a bit with it: 6 matches types 2 and 4. A null at
// removes them wherever they are, otherwise the top-left corner must match. Returns how many were
// removed.
int CVideoCompositor9::RemoveBoxes(DWORD mask, const POINT* at) {
    std::lock_guard<std::mutex> g(m_lock);
    const size_t before = m_boxes.size();
    std::erase_if(m_boxes, [&](const OverlayBox& b) {
        return (b.type & mask) && (!at || (b.rect.left == at->x && b.rect.top == at->y));
    });
    return static_cast<int>(before - m_boxes.size());
}

// Counts only boxes whose show value really changed, so 0 means the picture stays the same.
int CVideoCompositor9::ShowBoxes(DWORD mask, int show) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (OverlayBox& b : m_boxes)
        if ((b.type & mask) && b.show != show) {
            b.show = show;
            ++n;
        }
    return n;
}
