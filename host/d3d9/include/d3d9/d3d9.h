// The Direct3D 9 subset the system's renderers and overlay filters use:
// the factory, a device, system-memory A8R8G8B8 plain surfaces, locking,
// StretchRect, ColorFill, BeginScene/EndScene. The interfaces keep the
// standard method order; what is not in the subset answers
// D3DERR_INVALIDCALL.
#pragma once

#include "com/com.h"
#include "win32/types.h"

#define D3D_SDK_VERSION 32u
// The only ordinal accepted by GetAdapterDisplayMode and CreateDevice, matching an adapter count
// of 1.
#define D3DADAPTER_DEFAULT 0u
// CreateDevice takes these behaviour flags but does not read them, so they do not change the
// device it returns.
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x00000020u
#define D3DCREATE_MULTITHREADED 0x00000004u
// LockRect ignores the lock flags: a read-only lock excludes other locks and drawing just as a
// plain one does.
#define D3DLOCK_READONLY 0x00000010u
#define D3DLOCK_DISCARD 0x00002000u

// The cast is needed because these codes have the top bit set. As a signed HRESULT they are
// negative, which is what FAILED tests for.
#define D3DERR_INVALIDCALL static_cast<HRESULT>(0x8876086Cu)
#define D3DERR_NOTAVAILABLE static_cast<HRESULT>(0x8876086Au)
#define D3DERR_OUTOFVIDEOMEMORY static_cast<HRESULT>(0x8876017Cu)

typedef DWORD D3DCOLOR;
// Each channel is masked to eight bits, so 256 becomes 0 and does not spill into its neighbour.
// For example (255, 16, 32, 48) gives 0xFF102030. The same layout is used for the pixels of a
// surface.
#define D3DCOLOR_ARGB(a, r, g, b) \
    ((D3DCOLOR)((((a)&0xFF) << 24) | (((r)&0xFF) << 16) | (((g)&0xFF) << 8) | ((b)&0xFF)))

// The fixed DWORD base keeps the enum at four bytes inside the structures below. Surfaces can be
// created in the two 32-bit formats only; R8G8B8 is declared but refused, since one pixel is
// stored as one DWORD.
enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
};
// CreateOffscreenPlainSurface accepts every pool here except D3DPOOL_MANAGED. All accepted pools
// lead to the same kind of memory, and GetDesc reports D3DPOOL_SYSTEMMEM for each.
enum D3DPOOL : DWORD {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3
};
// CreateDevice tests for the range from HAL to NULLREF, so these values must stay contiguous. The
// type has no influence on the device that is made.
enum D3DDEVTYPE : DWORD {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
    D3DDEVTYPE_NULLREF = 4
};
enum D3DRESOURCETYPE : DWORD { D3DRTYPE_SURFACE = 1 };
enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0 };
// StretchRect refuses values above D3DTEXF_LINEAR and samples the nearest pixel for all three of
// these.
enum D3DTEXTUREFILTERTYPE : DWORD { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };
enum D3DSWAPEFFECT : DWORD {
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_FLIP = 2,
    D3DSWAPEFFECT_COPY = 3
};

// Pitch is the distance in bytes from one row to the next, and pBits points at the first pixel of
// the locked rectangle. Row y of that rectangle therefore begins y * Pitch bytes after pBits.
struct D3DLOCKED_RECT {
    INT Pitch;
    void* pBits;
};

// GetDesc fills this by position, so a change in field order must be matched there.
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};

// GetAdapterDisplayMode also fills this by position: width, height, refresh rate, then format.
struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

// Part of the CreateDevice signature. The subset does not read it or write to it, so callers
// should not expect back buffer values to be filled in.
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

// Declared ahead because resources name the device in GetDevice, while the device's own methods
// take surfaces, which are resources.
interface IDirect3DDevice9;

// Binary callers reach methods by their position in the table. IUnknown takes slots 0 to 2, so
// GetDevice is slot 3, and the eight methods here must keep their order.
interface IDirect3DResource9 : public IUnknown {
    STDMETHOD(GetDevice)(IDirect3DDevice9** ppDevice) PURE;
    STDMETHOD(SetPrivateData)
    (REFGUID refguid, const void* pData, DWORD SizeOfData, DWORD Flags) PURE;
    STDMETHOD(GetPrivateData)(REFGUID refguid, void* pData, DWORD* pSizeOfData) PURE;
    STDMETHOD(FreePrivateData)(REFGUID refguid) PURE;
    STDMETHOD_(DWORD, SetPriority)(DWORD PriorityNew) PURE;
    STDMETHOD_(DWORD, GetPriority)() PURE;
    STDMETHOD_(void, PreLoad)() PURE;
    STDMETHOD_(D3DRESOURCETYPE, GetType)() PURE;
};
// This is the value that QueryInterface compares with the caller's request, so it must match the
// standard identifier byte for byte.
RAVO_DECLARE_IID(IDirect3DResource9, 0x05EEC05D, 0x8F7D, 0x4362, 0xB9, 0x99, 0xD1, 0xBA, 0xF3, 0x57,
                 0xC7, 0x04);

// Its own methods begin at slot 11, after three from IUnknown and eight from the resource. A
// surface holds one lock at a time: LockRect must be followed by UnlockRect before the surface can
// be locked again or used by StretchRect or ColorFill. GetDC and ReleaseDC are refused.
interface IDirect3DSurface9 : public IDirect3DResource9 {
    STDMETHOD(GetContainer)(REFIID riid, void** ppContainer) PURE;
    STDMETHOD(GetDesc)(D3DSURFACE_DESC* pDesc) PURE;
    STDMETHOD(LockRect)(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) PURE;
    STDMETHOD(UnlockRect)() PURE;
    STDMETHOD(GetDC)(HDC* phdc) PURE;
    STDMETHOD(ReleaseDC)(HDC hdc) PURE;
};
RAVO_DECLARE_IID(IDirect3DSurface9, 0x0CFBAF3A, 0x9FF6, 0x429A, 0x99, 0xB3, 0xA2, 0x79, 0x6A, 0xF8,
                 0xB8, 0x9B);

// Needed before the device, whose GetDirect3D returns the factory that made it.
interface IDirect3D9;

// Slots outside the subset keep their place with a neutral signature.
#define RAVO_D3D_SLOT(name) STDMETHOD(name)() PURE

// The order of these methods is the binary contract, so none may be removed, moved or inserted. To
// support one of the placeholder slots, give it its real parameters here and replace the matching
// stub in the implementation; the two signatures must agree for the override to compile.
interface IDirect3DDevice9 : public IUnknown {
    STDMETHOD(TestCooperativeLevel)() PURE;
    STDMETHOD_(UINT, GetAvailableTextureMem)() PURE;
    STDMETHOD(EvictManagedResources)() PURE;
    STDMETHOD(GetDirect3D)(IDirect3D9** ppD3D9) PURE;
    RAVO_D3D_SLOT(GetDeviceCaps);
    RAVO_D3D_SLOT(GetDisplayMode);
    RAVO_D3D_SLOT(GetCreationParameters);
    RAVO_D3D_SLOT(SetCursorProperties);
    RAVO_D3D_SLOT(SetCursorPosition);
    RAVO_D3D_SLOT(ShowCursor);
    RAVO_D3D_SLOT(CreateAdditionalSwapChain);
    RAVO_D3D_SLOT(GetSwapChain);
    RAVO_D3D_SLOT(GetNumberOfSwapChains);
    RAVO_D3D_SLOT(Reset);
    RAVO_D3D_SLOT(Present);
    RAVO_D3D_SLOT(GetBackBuffer);
    RAVO_D3D_SLOT(GetRasterStatus);
    RAVO_D3D_SLOT(SetDialogBoxMode);
    RAVO_D3D_SLOT(SetGammaRamp);
    RAVO_D3D_SLOT(GetGammaRamp);
    RAVO_D3D_SLOT(CreateTexture);
    RAVO_D3D_SLOT(CreateVolumeTexture);
    RAVO_D3D_SLOT(CreateCubeTexture);
    RAVO_D3D_SLOT(CreateVertexBuffer);
    RAVO_D3D_SLOT(CreateIndexBuffer);
    RAVO_D3D_SLOT(CreateRenderTarget);
    RAVO_D3D_SLOT(CreateDepthStencilSurface);
    STDMETHOD(UpdateSurface)
    (IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
     IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) PURE;
    RAVO_D3D_SLOT(UpdateTexture);
    STDMETHOD(GetRenderTargetData)
    (IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) PURE;
    RAVO_D3D_SLOT(GetFrontBufferData);
    STDMETHOD(StretchRect)
    (IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
     const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) PURE;
    STDMETHOD(ColorFill)(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) PURE;
    STDMETHOD(CreateOffscreenPlainSurface)
    (UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface,
     HANDLE* pSharedHandle) PURE;
    RAVO_D3D_SLOT(SetRenderTarget);
    RAVO_D3D_SLOT(GetRenderTarget);
    RAVO_D3D_SLOT(SetDepthStencilSurface);
    RAVO_D3D_SLOT(GetDepthStencilSurface);
    STDMETHOD(BeginScene)() PURE;
    STDMETHOD(EndScene)() PURE;
    RAVO_D3D_SLOT(Clear);
    RAVO_D3D_SLOT(SetTransform);
    RAVO_D3D_SLOT(GetTransform);
    RAVO_D3D_SLOT(MultiplyTransform);
    RAVO_D3D_SLOT(SetViewport);
    RAVO_D3D_SLOT(GetViewport);
    RAVO_D3D_SLOT(SetMaterial);
    RAVO_D3D_SLOT(GetMaterial);
    RAVO_D3D_SLOT(SetLight);
    RAVO_D3D_SLOT(GetLight);
    RAVO_D3D_SLOT(LightEnable);
    RAVO_D3D_SLOT(GetLightEnable);
    RAVO_D3D_SLOT(SetClipPlane);
    RAVO_D3D_SLOT(GetClipPlane);
    RAVO_D3D_SLOT(SetRenderState);
    RAVO_D3D_SLOT(GetRenderState);
    RAVO_D3D_SLOT(CreateStateBlock);
    RAVO_D3D_SLOT(BeginStateBlock);
    RAVO_D3D_SLOT(EndStateBlock);
    RAVO_D3D_SLOT(SetClipStatus);
    RAVO_D3D_SLOT(GetClipStatus);
    RAVO_D3D_SLOT(GetTexture);
    RAVO_D3D_SLOT(SetTexture);
    RAVO_D3D_SLOT(GetTextureStageState);
    RAVO_D3D_SLOT(SetTextureStageState);
    RAVO_D3D_SLOT(GetSamplerState);
    RAVO_D3D_SLOT(SetSamplerState);
    RAVO_D3D_SLOT(ValidateDevice);
    RAVO_D3D_SLOT(SetPaletteEntries);
    RAVO_D3D_SLOT(GetPaletteEntries);
    RAVO_D3D_SLOT(SetCurrentTexturePalette);
    RAVO_D3D_SLOT(GetCurrentTexturePalette);
    RAVO_D3D_SLOT(SetScissorRect);
    RAVO_D3D_SLOT(GetScissorRect);
    RAVO_D3D_SLOT(SetSoftwareVertexProcessing);
    RAVO_D3D_SLOT(GetSoftwareVertexProcessing);
    RAVO_D3D_SLOT(SetNPatchMode);
    RAVO_D3D_SLOT(GetNPatchMode);
    RAVO_D3D_SLOT(DrawPrimitive);
    RAVO_D3D_SLOT(DrawIndexedPrimitive);
    RAVO_D3D_SLOT(DrawPrimitiveUP);
    RAVO_D3D_SLOT(DrawIndexedPrimitiveUP);
    RAVO_D3D_SLOT(ProcessVertices);
    RAVO_D3D_SLOT(CreateVertexDeclaration);
    RAVO_D3D_SLOT(SetVertexDeclaration);
    RAVO_D3D_SLOT(GetVertexDeclaration);
    RAVO_D3D_SLOT(SetFVF);
    RAVO_D3D_SLOT(GetFVF);
    RAVO_D3D_SLOT(CreateVertexShader);
    RAVO_D3D_SLOT(SetVertexShader);
    RAVO_D3D_SLOT(GetVertexShader);
    RAVO_D3D_SLOT(SetVertexShaderConstantF);
    RAVO_D3D_SLOT(GetVertexShaderConstantF);
    RAVO_D3D_SLOT(SetVertexShaderConstantI);
    RAVO_D3D_SLOT(GetVertexShaderConstantI);
    RAVO_D3D_SLOT(SetVertexShaderConstantB);
    RAVO_D3D_SLOT(GetVertexShaderConstantB);
    RAVO_D3D_SLOT(SetStreamSource);
    RAVO_D3D_SLOT(GetStreamSource);
    RAVO_D3D_SLOT(SetStreamSourceFreq);
    RAVO_D3D_SLOT(GetStreamSourceFreq);
    RAVO_D3D_SLOT(SetIndices);
    RAVO_D3D_SLOT(GetIndices);
    RAVO_D3D_SLOT(CreatePixelShader);
    RAVO_D3D_SLOT(SetPixelShader);
    RAVO_D3D_SLOT(GetPixelShader);
    RAVO_D3D_SLOT(SetPixelShaderConstantF);
    RAVO_D3D_SLOT(GetPixelShaderConstantF);
    RAVO_D3D_SLOT(SetPixelShaderConstantI);
    RAVO_D3D_SLOT(GetPixelShaderConstantI);
    RAVO_D3D_SLOT(SetPixelShaderConstantB);
    RAVO_D3D_SLOT(GetPixelShaderConstantB);
    RAVO_D3D_SLOT(DrawRectPatch);
    RAVO_D3D_SLOT(DrawTriPatch);
    RAVO_D3D_SLOT(DeletePatch);
    RAVO_D3D_SLOT(CreateQuery);
};
RAVO_DECLARE_IID(IDirect3DDevice9, 0xD0223B96, 0xBF7A, 0x43FD, 0x92, 0xBD, 0xA4, 0x3B, 0x0D, 0x82,
                 0xB9, 0xEB);

// The entry point to everything else: Direct3DCreate9 returns this interface, CreateDevice makes a
// device from it, and the device makes surfaces. The same slot rule applies here, with
// CreateDevice at slot 16, so the placeholders before it cannot be dropped.
interface IDirect3D9 : public IUnknown {
    RAVO_D3D_SLOT(RegisterSoftwareDevice);
    STDMETHOD_(UINT, GetAdapterCount)() PURE;
    RAVO_D3D_SLOT(GetAdapterIdentifier);
    RAVO_D3D_SLOT(GetAdapterModeCount);
    RAVO_D3D_SLOT(EnumAdapterModes);
    // The subset's one adapter shows a fixed desktop: 1920 x 1080, 60 Hz, X8R8G8B8.
    STDMETHOD(GetAdapterDisplayMode)(UINT Adapter, D3DDISPLAYMODE* pMode) PURE;
    RAVO_D3D_SLOT(CheckDeviceType);
    RAVO_D3D_SLOT(CheckDeviceFormat);
    RAVO_D3D_SLOT(CheckDeviceMultiSampleType);
    RAVO_D3D_SLOT(CheckDepthStencilMatch);
    RAVO_D3D_SLOT(CheckDeviceFormatConversion);
    RAVO_D3D_SLOT(GetDeviceCaps);
    RAVO_D3D_SLOT(GetAdapterMonitor);
    STDMETHOD(CreateDevice)
    (UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
     D3DPRESENT_PARAMETERS* pPresentationParameters,
     IDirect3DDevice9** ppReturnedDeviceInterface) PURE;
};
// A caller that asks any of these objects for an interface it does not implement gets
// E_NOINTERFACE and a null pointer.
RAVO_DECLARE_IID(IDirect3D9, 0x81BDCBCA, 0x64D4, 0x426D, 0xAE, 0x8D, 0xAD, 0x01, 0x47, 0xF4, 0x27,
                 0x5C);

extern "C" {
// Null unless sdkVersion is D3D_SDK_VERSION.
RAVO_API IDirect3D9* Direct3DCreate9(UINT sdkVersion);
}

namespace d3d9 {
// A system-memory surface made without a device (the renderer's own
// frames); one reference for the caller.
RAVO_API HRESULT CreateSurface(UINT width, UINT height, D3DFORMAT format,
                               IDirect3DSurface9** ppSurface);
}  // namespace d3d9
