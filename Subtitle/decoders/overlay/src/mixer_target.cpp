/*
 * Reaches the filter connected to an output pin and drives it through optional COM interfaces.
 * Bitmap and size calls start from the filter that ConnectedFilter returns, while stream
 * deactivation works on the peer pin itself. Every interface is queried for one call sequence and
 * released before return, so no state is kept here.
 */
#include "overlay/mixer_target.h"

#include "dshow/control.h"

namespace overlay {

namespace {
constexpr DWORD kBilinear = 0x10;

// Gives null both for a null source and for an interface the object lacks, so callers test only
// the result. A non-null result carries a reference they must release.
template <class I>
I* Query(IUnknown* from) {
    I* p = nullptr;
    if (from) from->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&p));
    return p;
}
}  // namespace

IBaseFilter* ConnectedFilter(IPin* output) {
    if (!output) return nullptr;
    IPin* peer = nullptr;
    if (FAILED(output->ConnectedTo(&peer)) || !peer) return nullptr;
    PIN_INFO info{};
    const HRESULT hr = peer->QueryPinInfo(&info);
    // The filter in info has its own reference from QueryPinInfo, so the pin can be released
    // first, whatever the outcome.
    peer->Release();
    return SUCCEEDED(hr) ? info.pFilter : nullptr;
}

void NativeVideoSize(IBaseFilter* renderer, LONG* width, LONG* height) {
    LONG w = 0, h = 0;
    bool known = false;
    if (IBasicVideo* basic = Query<IBasicVideo>(renderer)) {
        known = SUCCEEDED(basic->GetVideoSize(&w, &h));
        basic->Release();
    }
    if (!known) {
        if (IVMRWindowlessControl9* wc = Query<IVMRWindowlessControl9>(renderer)) {
            known = SUCCEEDED(wc->GetNativeVideoSize(&w, &h, nullptr, nullptr));
            wc->Release();
        }
    }
    // A successful answer of 0 x 0 also ends here, without asking the second interface.
    // PlaneDestination divides by these sizes, so they must be positive.
    if (!known || w <= 0 || h <= 0) w = 720, h = 480;
    *width = w;
    *height = h;
}

HRESULT ShowBitmap(IBaseFilter* renderer, IDirect3DSurface9* surface, const RECT& source,
                   const VMR9NormalizedRect& dest) {
    IVMRMixerBitmap9* mixer = Query<IVMRMixerBitmap9>(renderer);
    if (!mixer) return E_NOINTERFACE;
    VMR9AlphaBitmap bitmap{};
    mixer->UpdateAlphaBitmapParameters(&bitmap);
    bitmap.dwFlags = VMR9AlphaBitmap_EntireDDS;
    bitmap.pDDS = surface;
    bitmap.rSrc = source;
    bitmap.rDest = dest;
    bitmap.fAlpha = 1.0f;
    bitmap.dwFilterMode = kBilinear;
    // Only this result is reported; that of the preceding parameter update is ignored.
    const HRESULT hr = mixer->SetAlphaBitmap(&bitmap);
    mixer->Release();
    return hr;
}

HRESULT HideBitmap(IBaseFilter* renderer) {
    IVMRMixerBitmap9* mixer = Query<IVMRMixerBitmap9>(renderer);
    if (!mixer) return E_NOINTERFACE;
    VMR9AlphaBitmap bitmap{};
    bitmap.dwFlags = VMR9AlphaBitmap_Disable;
    const HRESULT hr = mixer->UpdateAlphaBitmapParameters(&bitmap);
    mixer->Release();
    return hr;
}

void DeactivateRendererStream(IPin* rendererInput) {
    if (IVMRVideoStreamControl9* control = Query<IVMRVideoStreamControl9>(rendererInput)) {
        control->SetStreamActiveState(FALSE);
        control->Release();
    }
    if (IMixerPinConfig* config = Query<IMixerPinConfig>(rendererInput)) {
        // Starting at 1 makes a call that succeeds without writing count as a nonzero position, so
        // the zero rectangle is still set.
        DWORD l = 1, t = 1, r = 1, b = 1;
        if (FAILED(config->GetRelativePosition(&l, &t, &r, &b)) || l || t || r || b)
            config->SetRelativePosition(0, 0, 0, 0);
        config->Release();
    }
}

void DeactivateRendererBehind(IPin* output) {
    IPin* rendererInput = nullptr;
    if (output && SUCCEEDED(output->ConnectedTo(&rendererInput)) && rendererInput) {
        DeactivateRendererStream(rendererInput);
        rendererInput->Release();
    }
}

}  // namespace overlay
