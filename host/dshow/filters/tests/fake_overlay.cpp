/*
 * Reaches a renderer filter through a connected ARGB32 pin and tells it to show, hide or switch
 * off an overlay picture. The code here pushes no samples; the connection serves to find the peer
 * pin and, through its pin info, the filter that owns it. Show and Hide both begin with
 * Renderer(), which returns a reference they release, so the pin has to be connected first or they
 * answer VFW_E_NOT_CONNECTED. Pause speaks to the peer pin itself and then lets the base class
 * change the state.
 */
#include "fake_overlay.h"

#include <new>

#include "dshow/control.h"

namespace hft {

namespace {

constexpr DWORD kBilinear = 0x10;

class OverlayOutputPin : public CBaseOutputPin {
public:
    OverlayOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
        : CBaseOutputPin(NAME("fake overlay output"), filter, lock, phr, u"Output") {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
        // S_FALSE refuses the type although it is a success code, so the result has to be compared
        // with S_OK and not tested with SUCCEEDED.
        return *mt->Subtype() == MEDIASUBTYPE_ARGB32 ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, CMediaType* mt) override {
        // One type is offered, at position 0; a higher position ends the enumeration with a
        // success code, a negative one is an error.
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        VIDEOINFOHEADER2 vih{};
        vih.dwPictAspectRatioX = 16;
        vih.dwPictAspectRatioY = 9;
        vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih.bmiHeader.biWidth = FakeOverlay::kWidth;
        vih.bmiHeader.biHeight = FakeOverlay::kHeight;
        vih.bmiHeader.biPlanes = 1;
        mt->InitMediaType();
        mt->SetType(&MEDIATYPE_Video);
        mt->SetSubtype(&MEDIASUBTYPE_ARGB32);
        mt->SetFormatType(&FORMAT_VideoInfo2);
        return mt->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih) ? S_OK
                                                                              : E_OUTOFMEMORY;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        props->cBuffers = 1;
        // The buffer only has to satisfy the allocator negotiation, since no sample is sent; a
        // full 320x240 ARGB picture would take 307200 bytes.
        props->cbBuffer = 400;
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(props, &actual);
    }
};

template <class T>
T* Ask(IUnknown* u, REFIID iid) {
    T* p = nullptr;
    // A null object gives a null result, which lets Hide pass on Renderer()'s answer unchecked. A
    // non-null result carries a reference that the caller releases.
    if (u) u->QueryInterface(iid, reinterpret_cast<void**>(&p));
    return p;
}

}  // namespace

FakeOverlay* FakeOverlay::Create() {
    FakeOverlay* f = new FakeOverlay();
    f->AddRef();
    return f;
}

FakeOverlay::FakeOverlay() : CBaseFilter(NAME("fake overlay"), nullptr, &m_lock, GUID_NULL) {
    HRESULT hr = S_OK;
    m_pOutput = new OverlayOutputPin(this, &m_lock, &hr);
}

FakeOverlay::~FakeOverlay() { delete m_pOutput; }

CBasePin* FakeOverlay::GetPin(int n) { return n == 0 ? m_pOutput : nullptr; }

// Handed out without a reference, unlike the pins from PinOf, so callers do not release it.
IPin* FakeOverlay::Output() { return m_pOutput; }

IBaseFilter* FakeOverlay::Renderer() {
    IPin* peer = m_pOutput->GetConnected();
    PIN_INFO info{};
    // QueryPinInfo adds a reference to the filter it reports; that reference passes to the caller
    // of Renderer().
    if (!peer || FAILED(peer->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;
}

STDMETHODIMP FakeOverlay::Pause() {
    // Both interfaces are optional and an unconnected pin is accepted: whatever is absent is
    // skipped, and the base class still pauses.
    if (IPin* peer = m_pOutput->GetConnected()) {
        if (auto* control = Ask<IVMRVideoStreamControl9>(peer, IID_IVMRVideoStreamControl9)) {
            control->SetStreamActiveState(FALSE);
            control->Release();
        }
        if (auto* config = Ask<IMixerPinConfig>(peer, IID_IMixerPinConfig)) {
            config->SetRelativePosition(0, 0, 0, 0);
            config->Release();
        }
    }
    return CBaseFilter::Pause();
}

HRESULT FakeOverlay::Show(const RECT& box, D3DCOLOR colour) {
    IBaseFilter* renderer = Renderer();
    if (!renderer) return VFW_E_NOT_CONNECTED;
    LONG vw = 0, vh = 0;
    IBasicVideo* basic = Ask<IBasicVideo>(renderer, IID_IBasicVideo);
    // The native size is needed below as the divisor for the normalised rectangle, so nothing is
    // created when it cannot be read.
    HRESULT hr = basic ? basic->GetVideoSize(&vw, &vh) : E_NOINTERFACE;
    if (basic) basic->Release();
    IDirect3D9* d3d = SUCCEEDED(hr) ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* surface = nullptr;
    IVMRMixerBitmap9* mixer = Ask<IVMRMixerBitmap9>(renderer, IID_IVMRMixerBitmap9);
    // The mixer interface holds its own reference to the renderer, so this one can go before the
    // long chain of steps.
    renderer->Release();
    D3DDISPLAYMODE mode{};
    D3DPRESENT_PARAMETERS pp{};
    D3DLOCKED_RECT locked{};
    const LONG bw = box.right - box.left, bh = box.bottom - box.top;
    // From here each step runs only while hr is a success; after a failure the later pointers stay
    // null and the releases at the end skip them.
    if (SUCCEEDED(hr) && (!d3d || !mixer)) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    if (SUCCEEDED(hr)) {
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = mode.Format;
        hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                               D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
    }
    if (SUCCEEDED(hr))
        hr = device->CreateOffscreenPlainSurface(static_cast<UINT>(bw), static_cast<UINT>(bh),
                                                 D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface,
                                                 nullptr);
    if (SUCCEEDED(hr)) hr = surface->LockRect(&locked, nullptr, D3DLOCK_DISCARD);
    if (SUCCEEDED(hr)) {
        for (LONG y = 0; y < bh; ++y) {
            // Pitch counts bytes and may exceed bw * 4, so the row address is worked out in bytes
            // before the cast to pixels.
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) +
                                                 static_cast<size_t>(y) * locked.Pitch);
            for (LONG x = 0; x < bw; ++x) row[x] = colour;
        }
        hr = surface->UnlockRect();
    }
    if (SUCCEEDED(hr)) {
        VMR9AlphaBitmap zero{};
        mixer->UpdateAlphaBitmapParameters(&zero);
        VMR9AlphaBitmap bitmap{};
        bitmap.dwFlags = VMR9AlphaBitmap_EntireDDS;
        bitmap.pDDS = surface;
        bitmap.rSrc = RECT{0, 0, bw, bh};
        // The destination is given as fractions of the native picture: box {4, 2, 12, 6} on a 16x8
        // video becomes {0.25, 0.25, 0.75, 0.75}.
        bitmap.rDest = VMR9NormalizedRect{
            static_cast<float>(box.left) / vw, static_cast<float>(box.top) / vh,
            static_cast<float>(box.right) / vw, static_cast<float>(box.bottom) / vh};
        bitmap.fAlpha = 1.0f;
        bitmap.dwFilterMode = kBilinear;
        hr = mixer->SetAlphaBitmap(&bitmap);
    }
    if (surface) surface->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (mixer) mixer->Release();
    return hr;
}

HRESULT FakeOverlay::Hide() {
    IBaseFilter* renderer = Renderer();
    IVMRMixerBitmap9* mixer = Ask<IVMRMixerBitmap9>(renderer, IID_IVMRMixerBitmap9);
    if (renderer) renderer->Release();
    // Covers both a missing renderer and a renderer without the mixer interface.
    if (!mixer) return VFW_E_NOT_CONNECTED;
    VMR9AlphaBitmap off{};
    off.dwFlags = VMR9AlphaBitmap_Disable;
    const HRESULT hr = mixer->UpdateAlphaBitmapParameters(&off);
    mixer->Release();
    return hr;
}

}  // namespace hft
