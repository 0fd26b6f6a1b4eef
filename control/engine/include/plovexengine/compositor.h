// The control's image compositor: the video picture, then the overlay
// boxes' edges, drawn by the renderer on its own thread.
//
// Locking: one lock guards the box list, the scales and the target size;
// the renderer thread reads them while the UI thread changes them.
#pragma once

#include <mutex>
#include <vector>

#include "dshow/vmr9.h"

constexpr DWORD kSelectionBoxType = 0x10000000;

struct OverlayBox {
    DWORD type;
    RECT rect;  // display coordinates
    int lineX, lineY;
    DWORD colour;  // 0x00RRGGBB
    int show;
};

class CVideoCompositor9 final : public IVMRImageCompositor9 {
public:
    static CVideoCompositor9* Create();  // one reference; null without memory

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP InitCompositionDevice(IUnknown*) override { return S_OK; }
    STDMETHODIMP TermCompositionDevice(IUnknown*) override { return S_OK; }
    STDMETHODIMP SetStreamMediaType(DWORD, AM_MEDIA_TYPE*, BOOL) override { return S_OK; }
    STDMETHODIMP CompositeImage(IUnknown* device, IDirect3DSurface9* target, AM_MEDIA_TYPE* type,
                                REFERENCE_TIME start, REFERENCE_TIME end, D3DCOLOR background,
                                VMR9VideoStreamInfo* streams, UINT count) override;

    void SetScale(double x, double y);
    void SetTargetSize(int width, int height);

    // Boxes: the operations answer S_OK when something changed or was
    // found, S_FALSE when nothing did.
    // Adds, or overwrites the match (same type; same left and top unless
    // replace or no rectangle); *changed tells whether anything changed.
    HRESULT AddBox(const OverlayBox& box, bool haveRect, bool replace, bool* changed);
    bool FindBox(DWORD type, OverlayBox* out);
    int RemoveBoxes(DWORD mask, const POINT* at);
    int ShowBoxes(DWORD mask, int show);

private:
    CVideoCompositor9() = default;
    ~CVideoCompositor9() = default;

    LONG m_ref = 1;
    std::mutex m_lock;
    std::vector<OverlayBox> m_boxes;  // in the order they were added
    double m_scaleX = 1.0, m_scaleY = 1.0;
    int m_targetWidth = -1, m_targetHeight = -1;
};
