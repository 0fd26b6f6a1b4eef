// A software Direct3D 9 subset: surfaces are 32-bit pixels in memory.
#include "d3d9/d3d9.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "win32/page_allocator.h"

namespace {

// Fills a slot declared with RAVO_D3D_SLOT. The override makes the build fail if the name is
// missing from the interface or has been given real parameters there.
#define RAVO_D3D_STUB(name) \
    STDMETHODIMP name() override { return D3DERR_INVALIDCALL; }

// Supplies the reference count for the surface, the device and the factory, leaving QueryInterface
// to each of them. Objects must come from new, because the last Release deletes them.
template <class Base>
class RefCounted : public Base {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        // The result is kept in a local because m_ref is gone after the delete. Using the value
        // returned by the atomic decrement lets only one of several concurrent callers see zero.
        const ULONG n = --m_ref;
        if (n == 0) delete this;
        return n;
    }
    // Must be virtual: the delete in Release goes through this base, and the derived destructors
    // are what give back the references to the device and the factory.
    virtual ~RefCounted() = default;

private:
    // Starts at one for the creator, so the functions that return a new object do not call AddRef.
    std::atomic<ULONG> m_ref{1};
};

// Both formats take one DWORD per pixel, which the pixel storage and the pitch rely on. Copies and
// fills never look at the format, so the top byte is carried over unchanged even for X8R8G8B8.
bool IsPixelFormat(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

// Pixels are stored row after row without padding. A surface made by a device keeps that device
// alive; one made by d3d9::CreateSurface has no device, so m_device must be tested before use.
class Surface final : public RefCounted<IDirect3DSurface9> {
public:
    Surface(IDirect3DDevice9* device, UINT w, UINT h, D3DFORMAT format)
        : m_device(device),
          m_width(w),
          m_height(h),
          m_format(format),
          m_pixels(static_cast<size_t>(w) * h) {
        if (m_device) m_device->AddRef();
    }
    // If the caller has already dropped the device, this Release is the one that destroys it.
    ~Surface() override {
        if (m_device) m_device->Release();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // All three interfaces lie on one inheritance chain, so a single pointer answers each of
        // them. The AddRef below is the caller's own reference.
        if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 ||
            riid == IID_IDirect3DSurface9) {
            *ppv = static_cast<IDirect3DSurface9*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // A surface without a device stores null in the output and reports an error. Otherwise the
    // caller receives a counted reference and must release it.
    STDMETHODIMP GetDevice(IDirect3DDevice9** ppDevice) override {
        if (!ppDevice) return D3DERR_INVALIDCALL;
        *ppDevice = m_device;
        if (!m_device) return D3DERR_INVALIDCALL;
        m_device->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetPrivateData(REFGUID, const void*, DWORD, DWORD) override {
        return D3DERR_INVALIDCALL;
    }
    STDMETHODIMP GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_NOTAVAILABLE; }
    STDMETHODIMP FreePrivateData(REFGUID) override { return D3DERR_NOTAVAILABLE; }
    STDMETHODIMP_(DWORD) SetPriority(DWORD) override { return 0; }
    STDMETHODIMP_(DWORD) GetPriority() override { return 0; }
    STDMETHODIMP_(void) PreLoad() override {}
    STDMETHODIMP_(D3DRESOURCETYPE) GetType() override { return D3DRTYPE_SURFACE; }
    // Surfaces here stand alone, so there is no container to return for any interface.
    STDMETHODIMP GetContainer(REFIID, void** ppContainer) override {
        if (ppContainer) *ppContainer = nullptr;
        return E_NOINTERFACE;
    }
    // The pool is not stored, so D3DPOOL_SYSTEMMEM is reported even when the surface was requested
    // in the default or scratch pool.
    STDMETHODIMP GetDesc(D3DSURFACE_DESC* pDesc) override {
        if (!pDesc) return D3DERR_INVALIDCALL;
        *pDesc = D3DSURFACE_DESC{
            m_format, D3DRTYPE_SURFACE, 0,       D3DPOOL_SYSTEMMEM, D3DMULTISAMPLE_NONE,
            0,        m_width,          m_height};
        return S_OK;
    }
    STDMETHODIMP LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD) override {
        // Locks do not nest. The rectangle is checked before m_locked is set, so a refused call
        // leaves the surface unlocked and the output untouched.
        if (!pLockedRect || m_locked) return D3DERR_INVALIDCALL;
        RECT r = Whole();
        if (pRect) {
            if (!Inside(*pRect)) return D3DERR_INVALIDCALL;
            r = *pRect;
        }
        m_locked = true;
        // The pitch covers a full surface row even when only a part is locked: a width of 640
        // gives 2560 bytes.
        pLockedRect->Pitch = static_cast<INT>(m_width * 4);
        // The offset counts pixels, not bytes. With width 640, top 2 and left 10 it is 2 * 640 +
        // 10 = 1290 pixels, or 5160 bytes.
        pLockedRect->pBits = m_pixels.data() + static_cast<size_t>(r.top) * m_width + r.left;
        return S_OK;
    }
    STDMETHODIMP UnlockRect() override {
        if (!m_locked) return D3DERR_INVALIDCALL;
        m_locked = false;
        return S_OK;
    }
    STDMETHODIMP GetDC(HDC* phdc) override {
        if (phdc) *phdc = nullptr;
        return D3DERR_INVALIDCALL;
    }
    STDMETHODIMP ReleaseDC(HDC) override { return D3DERR_INVALIDCALL; }

    RECT Whole() const {
        return RECT{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
    }
    // Right and bottom are exclusive. For a 640 by 480 surface, {0, 0, 640, 480} passes, {0, 0,
    // 641, 480} fails, and so do empty or reversed rectangles. The casts to LONG keep their value
    // because both creation paths limit each side to 16384.
    bool Inside(const RECT& r) const {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= static_cast<LONG>(m_width) && r.bottom <= static_cast<LONG>(m_height);
    }
    // Does no range check; StretchRect and ColorFill call Inside on their rectangles first.
    DWORD* Row(LONG y) { return m_pixels.data() + static_cast<size_t>(y) * m_width; }
    bool Locked() const { return m_locked; }

private:
    // A counted reference, taken in the constructor and dropped in the destructor, or null for a
    // surface made without a device.
    IDirect3DDevice9* m_device;
    UINT m_width, m_height;
    D3DFORMAT m_format;
    std::vector<DWORD, win32::PageAllocator<DWORD>> m_pixels;  // a video picture is large
    // Set between LockRect and UnlockRect. StretchRect and ColorFill refuse a surface while it is
    // set, so they do not change pixels the caller is holding.
    bool m_locked = false;
};

// Our surfaces only: anything else has no pixels we can reach.
Surface* AsOurs(IDirect3DSurface9* s) { return static_cast<Surface*>(s); }

// Holds a reference to its factory, while each surface it creates holds one to the device.
// References run only from surface to device to factory, so there is no cycle and the objects may
// be released in any order.
class Device final : public RefCounted<IDirect3DDevice9> {
public:
    explicit Device(IDirect3D9* d3d) : m_d3d(d3d) { m_d3d->AddRef(); }
    ~Device() override { m_d3d->Release(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9) {
            *ppv = static_cast<IDirect3DDevice9*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP TestCooperativeLevel() override { return S_OK; }
    // A constant 268,435,456 bytes (256 MiB); creating surfaces does not reduce it.
    STDMETHODIMP_(UINT) GetAvailableTextureMem() override { return 256u << 20; }
    STDMETHODIMP EvictManagedResources() override { return S_OK; }
    STDMETHODIMP GetDirect3D(IDirect3D9** ppD3D9) override {
        if (!ppD3D9) return D3DERR_INVALIDCALL;
        *ppD3D9 = m_d3d;
        m_d3d->AddRef();
        return S_OK;
    }
    RAVO_D3D_STUB(GetDeviceCaps)
    RAVO_D3D_STUB(GetDisplayMode)
    RAVO_D3D_STUB(GetCreationParameters)
    RAVO_D3D_STUB(SetCursorProperties)
    RAVO_D3D_STUB(SetCursorPosition)
    RAVO_D3D_STUB(ShowCursor)
    RAVO_D3D_STUB(CreateAdditionalSwapChain)
    RAVO_D3D_STUB(GetSwapChain)
    RAVO_D3D_STUB(GetNumberOfSwapChains)
    RAVO_D3D_STUB(Reset)
    RAVO_D3D_STUB(Present)
    RAVO_D3D_STUB(GetBackBuffer)
    RAVO_D3D_STUB(GetRasterStatus)
    RAVO_D3D_STUB(SetDialogBoxMode)
    RAVO_D3D_STUB(SetGammaRamp)
    RAVO_D3D_STUB(GetGammaRamp)
    RAVO_D3D_STUB(CreateTexture)
    RAVO_D3D_STUB(CreateVolumeTexture)
    RAVO_D3D_STUB(CreateCubeTexture)
    RAVO_D3D_STUB(CreateVertexBuffer)
    RAVO_D3D_STUB(CreateIndexBuffer)
    RAVO_D3D_STUB(CreateRenderTarget)
    RAVO_D3D_STUB(CreateDepthStencilSurface)
    STDMETHODIMP UpdateSurface(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                               const POINT* at) override {
        // StretchRect makes the same test, but it is needed here already because Whole is called
        // on the source first.
        if (!src || !dst) return D3DERR_INVALIDCALL;
        const RECT s = srcRect ? *srcRect : AsOurs(src)->Whole();
        const LONG x = at ? at->x : 0, y = at ? at->y : 0;
        // The destination gets the source's size, so StretchRect copies one to one. Source {10,
        // 10, 30, 20} placed at (5, 6) gives {5, 6, 25, 16}. Bounds, locks and overlap are left
        // for StretchRect to check.
        const RECT d{x, y, x + (s.right - s.left), y + (s.bottom - s.top)};
        return StretchRect(src, &s, dst, &d, D3DTEXF_NONE);
    }
    RAVO_D3D_STUB(UpdateTexture)
    STDMETHODIMP GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) override {
        // Null rectangles stand for the whole of each surface, so surfaces of different sizes are
        // scaled. Null surfaces are refused by StretchRect.
        return StretchRect(target, nullptr, dest, nullptr, D3DTEXF_NONE);
    }
    RAVO_D3D_STUB(GetFrontBufferData)
    STDMETHODIMP StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                             IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                             D3DTEXTUREFILTERTYPE Filter) override {
        if (!pSourceSurface || !pDestSurface || Filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
        Surface* src = AsOurs(pSourceSurface);
        Surface* dst = AsOurs(pDestSurface);
        const RECT s = pSourceRect ? *pSourceRect : src->Whole();
        const RECT d = pDestRect ? *pDestRect : dst->Whole();
        // Every check comes before the first write, so a refused call leaves the destination as it
        // was. Inside also excludes empty rectangles, which keeps the divisors below above zero.
        if (!src->Inside(s) || !dst->Inside(d) || src->Locked() || dst->Locked())
            return D3DERR_INVALIDCALL;
        // Edges are exclusive, so rectangles that merely touch are allowed: {0, 0, 10, 10} and
        // {10, 0, 20, 10} pass because s.right equals d.left. With a real overlap the loop could
        // read pixels it had already overwritten.
        if (src == dst &&
            !(s.right <= d.left || d.right <= s.left || s.bottom <= d.top || d.bottom <= s.top))
            return D3DERR_INVALIDCALL;  // overlapping copy within one surface
        const LONG sw = s.right - s.left, sh = s.bottom - s.top;
        const LONG dw = d.right - d.left, dh = d.bottom - d.top;
        for (LONG y = 0; y < dh; ++y) {
            // Picks the source row under the centre of the destination row, (y + 0.5) * sh / dh,
            // in whole numbers. Shrinking 4 rows to 2 takes rows 1 and 3; growing 2 to 4 takes 0,
            // 0, 1, 1; equal sizes give y itself. The quotient stays below sh, so the row is
            // inside the source rectangle.
            const LONG sy =
                s.top + static_cast<LONG>((static_cast<LONGLONG>(y) * 2 + 1) * sh / (2 * dh));
            const DWORD* in = src->Row(sy);
            DWORD* out = dst->Row(d.top + y) + d.left;
            // Columns follow the same rule: going from 2 pixels to 3 reads columns 0, 1, 1.
            for (LONG x = 0; x < dw; ++x)
                out[x] = in[s.left +
                            static_cast<LONG>((static_cast<LONGLONG>(x) * 2 + 1) * sw / (2 * dw))];
        }
        return S_OK;
    }
    STDMETHODIMP ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect,
                           D3DCOLOR color) override {
        if (!pSurface) return D3DERR_INVALIDCALL;
        Surface* s = AsOurs(pSurface);
        const RECT r = pRect ? *pRect : s->Whole();
        if (!s->Inside(r) || s->Locked()) return D3DERR_INVALIDCALL;
        // Only the columns from left up to, but not including, right are written. The colour is
        // stored as given, alpha included, without blending.
        for (LONG y = r.top; y < r.bottom; ++y)
            std::fill(s->Row(y) + r.left, s->Row(y) + r.right, color);
        return S_OK;
    }
    STDMETHODIMP CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                             D3DPOOL Pool, IDirect3DSurface9** ppSurface,
                                             HANDLE* pSharedHandle) override {
        // Shared surfaces are not supported, so a non-null handle pointer is refused. That happens
        // before the output is cleared, unlike the failures further down.
        if (!ppSurface || pSharedHandle) return D3DERR_INVALIDCALL;
        *ppSurface = nullptr;
        if (Pool != D3DPOOL_SYSTEMMEM && Pool != D3DPOOL_DEFAULT && Pool != D3DPOOL_SCRATCH)
            return D3DERR_INVALIDCALL;
        // These limits must stay in line with d3d9::CreateSurface. At 16384 pixels the pitch is
        // 65536 bytes, well within INT, and the conversions to LONG in Surface lose nothing.
        if (!IsPixelFormat(Format) || Width == 0 || Height == 0 || Width > 16384 || Height > 16384)
            return D3DERR_INVALIDCALL;
        // Passing this makes the surface take a reference, so it may outlive the caller's own
        // reference to the device.
        Surface* s = new (std::nothrow) Surface(this, Width, Height, Format);
        if (!s) return D3DERR_OUTOFVIDEOMEMORY;
        *ppSurface = s;
        return S_OK;
    }
    RAVO_D3D_STUB(SetRenderTarget)
    RAVO_D3D_STUB(GetRenderTarget)
    RAVO_D3D_STUB(SetDepthStencilSurface)
    RAVO_D3D_STUB(GetDepthStencilSurface)
    STDMETHODIMP BeginScene() override {
        // Scenes do not nest, and EndScene without a matching BeginScene fails too. The flag only
        // enforces this pairing; StretchRect and ColorFill work with or without an open scene.
        if (m_inScene) return D3DERR_INVALIDCALL;
        m_inScene = true;
        return S_OK;
    }
    STDMETHODIMP EndScene() override {
        if (!m_inScene) return D3DERR_INVALIDCALL;
        m_inScene = false;
        return S_OK;
    }
    RAVO_D3D_STUB(Clear)
    RAVO_D3D_STUB(SetTransform)
    RAVO_D3D_STUB(GetTransform)
    RAVO_D3D_STUB(MultiplyTransform)
    RAVO_D3D_STUB(SetViewport)
    RAVO_D3D_STUB(GetViewport)
    RAVO_D3D_STUB(SetMaterial)
    RAVO_D3D_STUB(GetMaterial)
    RAVO_D3D_STUB(SetLight)
    RAVO_D3D_STUB(GetLight)
    RAVO_D3D_STUB(LightEnable)
    RAVO_D3D_STUB(GetLightEnable)
    RAVO_D3D_STUB(SetClipPlane)
    RAVO_D3D_STUB(GetClipPlane)
    RAVO_D3D_STUB(SetRenderState)
    RAVO_D3D_STUB(GetRenderState)
    RAVO_D3D_STUB(CreateStateBlock)
    RAVO_D3D_STUB(BeginStateBlock)
    RAVO_D3D_STUB(EndStateBlock)
    RAVO_D3D_STUB(SetClipStatus)
    RAVO_D3D_STUB(GetClipStatus)
    RAVO_D3D_STUB(GetTexture)
    RAVO_D3D_STUB(SetTexture)
    RAVO_D3D_STUB(GetTextureStageState)
    RAVO_D3D_STUB(SetTextureStageState)
    RAVO_D3D_STUB(GetSamplerState)
    RAVO_D3D_STUB(SetSamplerState)
    RAVO_D3D_STUB(ValidateDevice)
    RAVO_D3D_STUB(SetPaletteEntries)
    RAVO_D3D_STUB(GetPaletteEntries)
    RAVO_D3D_STUB(SetCurrentTexturePalette)
    RAVO_D3D_STUB(GetCurrentTexturePalette)
    RAVO_D3D_STUB(SetScissorRect)
    RAVO_D3D_STUB(GetScissorRect)
    RAVO_D3D_STUB(SetSoftwareVertexProcessing)
    RAVO_D3D_STUB(GetSoftwareVertexProcessing)
    RAVO_D3D_STUB(SetNPatchMode)
    RAVO_D3D_STUB(GetNPatchMode)
    RAVO_D3D_STUB(DrawPrimitive)
    RAVO_D3D_STUB(DrawIndexedPrimitive)
    RAVO_D3D_STUB(DrawPrimitiveUP)
    RAVO_D3D_STUB(DrawIndexedPrimitiveUP)
    RAVO_D3D_STUB(ProcessVertices)
    RAVO_D3D_STUB(CreateVertexDeclaration)
    RAVO_D3D_STUB(SetVertexDeclaration)
    RAVO_D3D_STUB(GetVertexDeclaration)
    RAVO_D3D_STUB(SetFVF)
    RAVO_D3D_STUB(GetFVF)
    RAVO_D3D_STUB(CreateVertexShader)
    RAVO_D3D_STUB(SetVertexShader)
    RAVO_D3D_STUB(GetVertexShader)
    RAVO_D3D_STUB(SetVertexShaderConstantF)
    RAVO_D3D_STUB(GetVertexShaderConstantF)
    RAVO_D3D_STUB(SetVertexShaderConstantI)
    RAVO_D3D_STUB(GetVertexShaderConstantI)
    RAVO_D3D_STUB(SetVertexShaderConstantB)
    RAVO_D3D_STUB(GetVertexShaderConstantB)
    RAVO_D3D_STUB(SetStreamSource)
    RAVO_D3D_STUB(GetStreamSource)
    RAVO_D3D_STUB(SetStreamSourceFreq)
    RAVO_D3D_STUB(GetStreamSourceFreq)
    RAVO_D3D_STUB(SetIndices)
    RAVO_D3D_STUB(GetIndices)
    RAVO_D3D_STUB(CreatePixelShader)
    RAVO_D3D_STUB(SetPixelShader)
    RAVO_D3D_STUB(GetPixelShader)
    RAVO_D3D_STUB(SetPixelShaderConstantF)
    RAVO_D3D_STUB(GetPixelShaderConstantF)
    RAVO_D3D_STUB(SetPixelShaderConstantI)
    RAVO_D3D_STUB(GetPixelShaderConstantI)
    RAVO_D3D_STUB(SetPixelShaderConstantB)
    RAVO_D3D_STUB(GetPixelShaderConstantB)
    RAVO_D3D_STUB(DrawRectPatch)
    RAVO_D3D_STUB(DrawTriPatch)
    RAVO_D3D_STUB(DeletePatch)
    RAVO_D3D_STUB(CreateQuery)

private:
    // A counted reference that is never null, taken in the constructor and released in the
    // destructor.
    IDirect3D9* m_d3d;
    bool m_inScene = false;
};

// Keeps no state beyond its reference count, so every object from Direct3DCreate9 behaves alike.
// Its work is to describe the one adapter and to create devices.
class Direct3D final : public RefCounted<IDirect3D9> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirect3D9) {
            *ppv = static_cast<IDirect3D9*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    RAVO_D3D_STUB(RegisterSoftwareDevice)
    STDMETHODIMP_(UINT) GetAdapterCount() override { return 1; }
    RAVO_D3D_STUB(GetAdapterIdentifier)
    RAVO_D3D_STUB(GetAdapterModeCount)
    RAVO_D3D_STUB(EnumAdapterModes)
    STDMETHODIMP GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override {
        if (!pMode || Adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
        *pMode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
        return S_OK;
    }
    RAVO_D3D_STUB(CheckDeviceType)
    RAVO_D3D_STUB(CheckDeviceFormat)
    RAVO_D3D_STUB(CheckDeviceMultiSampleType)
    RAVO_D3D_STUB(CheckDepthStencilMatch)
    RAVO_D3D_STUB(CheckDeviceFormatConversion)
    RAVO_D3D_STUB(GetDeviceCaps)
    RAVO_D3D_STUB(GetAdapterMonitor)
    STDMETHODIMP CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND, DWORD,
                              D3DPRESENT_PARAMETERS*,
                              IDirect3DDevice9** ppReturnedDeviceInterface) override {
        // The output is cleared before the other arguments are checked, so those failures leave
        // null and not an old pointer.
        if (!ppReturnedDeviceInterface) return D3DERR_INVALIDCALL;
        *ppReturnedDeviceInterface = nullptr;
        // Any of the four device types yields the same software device. The window, behaviour
        // flags and presentation parameters are not read, so null is accepted for them.
        if (Adapter != D3DADAPTER_DEFAULT || DeviceType < D3DDEVTYPE_HAL ||
            DeviceType > D3DDEVTYPE_NULLREF)
            return D3DERR_INVALIDCALL;
        // The device takes its own reference to this factory, so the caller may release the
        // factory first.
        Device* d = new (std::nothrow) Device(this);
        if (!d) return E_OUTOFMEMORY;
        *ppReturnedDeviceInterface = d;
        return S_OK;
    }
};

}  // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    // The caller owns the single reference of the returned object and must check for null, which
    // stands for both a wrong version and a failed allocation.
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new (std::nothrow) Direct3D();
}

namespace d3d9 {

// Gives the surface no device, so its GetDevice fails, while locking, StretchRect and ColorFill
// treat it like any other surface. A null output pointer answers E_POINTER here, where the
// device's method answers D3DERR_INVALIDCALL.
HRESULT CreateSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** ppSurface) {
    if (!ppSurface) return E_POINTER;
    *ppSurface = nullptr;
    if (!IsPixelFormat(format) || width == 0 || height == 0 || width > 16384 || height > 16384)
        return D3DERR_INVALIDCALL;
    *ppSurface = new (std::nothrow) Surface(nullptr, width, height, format);
    return *ppSurface ? S_OK : E_OUTOFMEMORY;
}

}  // namespace d3d9
