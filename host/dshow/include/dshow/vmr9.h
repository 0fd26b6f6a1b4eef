// The Video Mixing Renderer 9 interfaces the system uses, with their
// standard method order and values.
#pragma once

#include "d3d9/d3d9.h"
#include "dshow/dshow.h"

#ifndef EC_STEP_COMPLETE
// The guard lets another header define the event code first without a redefinition clash.
#define EC_STEP_COMPLETE 0x24
#endif

typedef DWORD RAVO_COLORREF;

// The modes are powers of two, but a renderer works in one of them at a time. SetRenderingMode and
// GetRenderingMode pass them as plain DWORDs, which the fixed underlying type matches in size.
enum VMR9Mode : DWORD { VMR9Mode_Windowed = 1, VMR9Mode_Windowless = 2, VMR9Mode_Renderless = 4 };
enum VMR9AspectRatioMode : DWORD { VMR9ARMode_None = 0, VMR9ARMode_LetterBox = 1 };
// The bits say which fields of VMR9AlphaBitmap count. hDC takes the picture from hdc, while
// EntireDDS takes the whole of pDDS and so makes rSrc irrelevant. SrcRect, SrcColorKey and
// FilterMode bring rSrc, clrSrcKey and dwFilterMode into play.
enum VMR9AlphaBitmapFlags : DWORD {
    VMR9AlphaBitmap_Disable = 0x1,
    VMR9AlphaBitmap_hDC = 0x2,
    VMR9AlphaBitmap_EntireDDS = 0x4,
    VMR9AlphaBitmap_SrcColorKey = 0x8,
    VMR9AlphaBitmap_SrcRect = 0x10,
    VMR9AlphaBitmap_FilterMode = 0x20,
};
enum VMR9_SampleFormat : DWORD { VMR9_SampleReserved = 1, VMR9_SampleProgressiveFrame = 2 };

struct VMR9NormalizedRect {
    float left, top, right, bottom;
};

// The caller fills this in and keeps ownership of hdc and pDDS. rSrc is in source pixels but rDest
// is normalised, so the bitmap scales with the video. fAlpha runs from 0.0, transparent, to 1.0,
// opaque.
struct VMR9AlphaBitmap {
    DWORD dwFlags;
    HDC hdc;
    IDirect3DSurface9* pDDS;
    RECT rSrc;
    VMR9NormalizedRect rDest;
    float fAlpha;
    RAVO_COLORREF clrSrcKey;
    DWORD dwFilterMode;
};

// CompositeImage receives an array of these, one for each of its cStreams streams. dwStrmID
// identifies the stream, so code should go by it and not by the position in the array.
struct VMR9VideoStreamInfo {
    IDirect3DSurface9* pddsVideoSurface;
    DWORD dwWidth;
    DWORD dwHeight;
    DWORD dwStrmID;
    float fAlpha;
    VMR9NormalizedRect rNormal;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtEnd;
    VMR9_SampleFormat SampleFormat;
};

// An application implements this and the renderer calls it. The device passed to
// InitCompositionDevice is released from use by TermCompositionDevice, so device resources made in
// the first have to be freed by the second.
interface IVMRImageCompositor9 : public IUnknown {
    STDMETHOD(InitCompositionDevice)(IUnknown* pD3DDevice) PURE;
    STDMETHOD(TermCompositionDevice)(IUnknown* pD3DDevice) PURE;
    STDMETHOD(SetStreamMediaType)(DWORD dwStrmID, AM_MEDIA_TYPE* pmt, BOOL fTexture) PURE;
    STDMETHOD(CompositeImage)
    (IUnknown* pD3DDevice, IDirect3DSurface9* pddsRenderTarget, AM_MEDIA_TYPE* pmtRenderTarget,
     REFERENCE_TIME rtStart, REFERENCE_TIME rtEnd, D3DCOLOR dwClrBkGnd,
     VMR9VideoStreamInfo* pVideoStreamInfo, UINT cStreams) PURE;
};
RAVO_DECLARE_IID(IVMRImageCompositor9, 0x4A5C89EB, 0xDF51, 0x4654, 0xAC, 0x2A, 0xE4, 0x8E, 0x02,
                 0xBB, 0xAB, 0xF6);

// Order matters to callers: the rendering mode is chosen before the renderer's pins are connected,
// and a custom compositor needs the mixer, which SetNumberOfStreams loads.
interface IVMRFilterConfig9 : public IUnknown {
    STDMETHOD(SetImageCompositor)(IVMRImageCompositor9* lpVMRImgCompositor) PURE;
    STDMETHOD(SetNumberOfStreams)(DWORD dwMaxStreams) PURE;
    STDMETHOD(GetNumberOfStreams)(DWORD* pdwMaxStreams) PURE;
    STDMETHOD(SetRenderingPrefs)(DWORD dwRenderFlags) PURE;
    STDMETHOD(GetRenderingPrefs)(DWORD* pdwRenderFlags) PURE;
    STDMETHOD(SetRenderingMode)(DWORD Mode) PURE;
    STDMETHOD(GetRenderingMode)(DWORD* pMode) PURE;
};
RAVO_DECLARE_IID(IVMRFilterConfig9, 0x5A804648, 0x4F66, 0x4867, 0x9C, 0x43, 0x4F, 0x5C, 0x82, 0x2C,
                 0xF1, 0xB8);

// Usable only after the renderer has been switched to windowless mode. The application owns the
// window here, so it must pass on paint and display-mode changes through RepaintVideo and
// DisplayModeChanged. GetCurrentImage allocates the bitmap it returns, and the caller frees it
// with CoTaskMemFree.
interface IVMRWindowlessControl9 : public IUnknown {
    STDMETHOD(GetNativeVideoSize)
    (LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) PURE;
    STDMETHOD(GetMinIdealVideoSize)(LONG* lpWidth, LONG* lpHeight) PURE;
    STDMETHOD(GetMaxIdealVideoSize)(LONG* lpWidth, LONG* lpHeight) PURE;
    STDMETHOD(SetVideoPosition)(const RECT* lpSRCRect, const RECT* lpDSTRect) PURE;
    STDMETHOD(GetVideoPosition)(RECT* lpSRCRect, RECT* lpDSTRect) PURE;
    STDMETHOD(GetAspectRatioMode)(DWORD* lpAspectRatioMode) PURE;
    STDMETHOD(SetAspectRatioMode)(DWORD AspectRatioMode) PURE;
    STDMETHOD(SetVideoClippingWindow)(HWND hwnd) PURE;
    STDMETHOD(RepaintVideo)(HWND hwnd, HDC hdc) PURE;
    STDMETHOD(DisplayModeChanged)() PURE;
    STDMETHOD(GetCurrentImage)(BYTE** lpDib) PURE;
    STDMETHOD(SetBorderColor)(RAVO_COLORREF Clr) PURE;
    STDMETHOD(GetBorderColor)(RAVO_COLORREF* lpClr) PURE;
};
RAVO_DECLARE_IID(IVMRWindowlessControl9, 0x8F537D09, 0xF85E, 0x4414, 0xB2, 0x3B, 0x50, 0x2E, 0x54,
                 0xC7, 0x99, 0x27);

// SetAlphaBitmap supplies the picture together with its parameters, while
// UpdateAlphaBitmapParameters changes the placement and blending of a picture that is already set.
interface IVMRMixerBitmap9 : public IUnknown {
    STDMETHOD(SetAlphaBitmap)(const VMR9AlphaBitmap* pBmpParms) PURE;
    STDMETHOD(UpdateAlphaBitmapParameters)(const VMR9AlphaBitmap* pBmpParms) PURE;
    STDMETHOD(GetAlphaBitmapParameters)(VMR9AlphaBitmap* pBmpParms) PURE;
};
RAVO_DECLARE_IID(IVMRMixerBitmap9, 0xCED175E5, 0x1935, 0x4820, 0x81, 0xBD, 0xFF, 0x6A, 0xD0, 0x0C,
                 0x91, 0x08);

// This is obtained from an input pin of the renderer, so it acts on that pin's stream alone.
interface IVMRVideoStreamControl9 : public IUnknown {
    STDMETHOD(SetStreamActiveState)(BOOL fActive) PURE;
    STDMETHOD(GetStreamActiveState)(BOOL* lpfActive) PURE;
};
RAVO_DECLARE_IID(IVMRVideoStreamControl9, 0xD0CFE38B, 0x93E7, 0x4772, 0x89, 0x57, 0x04, 0x00, 0xC4,
                 0x9A, 0x44, 0x85);

// Also a per-pin interface. Position is given in whole numbers from 0 to 10000 here, unlike the
// float fractions of VMR9NormalizedRect: half the width is 5000, not 0.5.
interface IMixerPinConfig : public IUnknown {
    STDMETHOD(SetRelativePosition)(DWORD dwLeft, DWORD dwTop, DWORD dwRight, DWORD dwBottom) PURE;
    STDMETHOD(GetRelativePosition)
    (DWORD* pdwLeft, DWORD* pdwTop, DWORD* pdwRight, DWORD* pdwBottom) PURE;
    STDMETHOD(SetZOrder)(DWORD dwZOrder) PURE;
    STDMETHOD(GetZOrder)(DWORD* pdwZOrder) PURE;
    STDMETHOD(SetColorKey)(void* pColorKey) PURE;
    STDMETHOD(GetColorKey)(void* pColorKey, DWORD* pColor) PURE;
    STDMETHOD(SetBlendingParameter)(DWORD dwBlendingParameter) PURE;
    STDMETHOD(GetBlendingParameter)(DWORD* pdwBlendingParameter) PURE;
    STDMETHOD(SetAspectRatioMode)(DWORD amAspectRatioMode) PURE;
    STDMETHOD(GetAspectRatioMode)(DWORD* pamAspectRatioMode) PURE;
    STDMETHOD(SetStreamTransparent)(BOOL bStreamTransparent) PURE;
    STDMETHOD(GetStreamTransparent)(BOOL* pbStreamTransparent) PURE;
};
RAVO_DECLARE_IID(IMixerPinConfig, 0x593CDDE1, 0x0759, 0x11D1, 0x9E, 0x69, 0x00, 0xC0, 0x4F, 0xD7,
                 0xC1, 0x5B);

// The frame-step property set a renderer offers through IKsPropertySet.
RAVO_DEFINE_GUID(AM_KSPROPSETID_FrameStep, 0xC830ACBD, 0xAB07, 0x492F, 0x88, 0x52, 0x45, 0xB6, 0x98,
                 0x7C, 0x29, 0x79);
// These are property identifiers within the set above, not flags, so they are passed singly and
// never combined.
enum AM_PROPERTY_FRAMESTEP : DWORD {
    AM_PROPERTY_FRAMESTEP_STEP = 1,
    AM_PROPERTY_FRAMESTEP_CANCEL = 2,
    AM_PROPERTY_FRAMESTEP_CANSTEP = 3,
    AM_PROPERTY_FRAMESTEP_CANSTEPMULTIPLE = 4,
};
