// Video Mixing Renderer 9, windowless: four inputs (stream 0 the video,
// the others ARGB32 overlays), frames presented on the reference clock
// (late ones dropped and counted, the first one at Pause), composed by the
// image compositor when one is set, else stretched to the video position,
// mixer bitmap blended on top; the result is kept for GetCurrentImage.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "baseclasses/amfilter.h"
#include "baseclasses/passthru.h"
#include "dshow/vmr9.h"
#include "no_dispatch.h"
#include "vmr_image.h"

class CVmr9;

class CVmrInputPin final : public CBaseInputPin,
                           public IVMRVideoStreamControl9,
                           public IMixerPinConfig {
public:
    CVmrInputPin(CVmr9* pVmr, CCritSec* pLock, HRESULT* phr, int stream, LPCWSTR name);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

    // IVMRVideoStreamControl9
    STDMETHODIMP SetStreamActiveState(BOOL fActive) override;
    STDMETHODIMP GetStreamActiveState(BOOL* lpfActive) override;
    // IMixerPinConfig
    STDMETHODIMP SetRelativePosition(DWORD dwLeft, DWORD dwTop, DWORD dwRight,
                                     DWORD dwBottom) override;
    STDMETHODIMP GetRelativePosition(DWORD* pdwLeft, DWORD* pdwTop, DWORD* pdwRight,
                                     DWORD* pdwBottom) override;
    STDMETHODIMP SetZOrder(DWORD dwZOrder) override;
    STDMETHODIMP GetZOrder(DWORD* pdwZOrder) override;
    STDMETHODIMP SetColorKey(void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetColorKey(void*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetBlendingParameter(DWORD dwBlendingParameter) override;
    STDMETHODIMP GetBlendingParameter(DWORD* pdwBlendingParameter) override;
    STDMETHODIMP SetAspectRatioMode(DWORD) override { return S_OK; }
    STDMETHODIMP GetAspectRatioMode(DWORD* p) override;
    STDMETHODIMP SetStreamTransparent(BOOL) override { return S_OK; }
    STDMETHODIMP GetStreamTransparent(BOOL* p) override;

    int Stream() const { return m_stream; }

private:
    CVmr9* m_pVmr;
    const int m_stream;
};

// Lock order: the filter lock, then m_stateLock.
class CVmr9 final : public CBaseFilter,
                    public IVMRFilterConfig9,
                    public IVMRWindowlessControl9,
                    public IVMRMixerBitmap9,
                    public CNoDispatch<IBasicVideo>,
                    public CNoDispatch<IVideoWindow>,
                    public IQualProp,
                    public IKsPropertySet,
                    public IAMFilterMiscFlags {
    friend class CVmrInputPin;

public:
    static constexpr int kStreams = 4;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CVmr9() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return kStreams; }
    CBasePin* GetPin(int n) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;

    // IVMRFilterConfig9
    STDMETHODIMP SetImageCompositor(IVMRImageCompositor9* lpVMRImgCompositor) override;
    STDMETHODIMP SetNumberOfStreams(DWORD dwMaxStreams) override;
    STDMETHODIMP GetNumberOfStreams(DWORD* pdwMaxStreams) override;
    STDMETHODIMP SetRenderingPrefs(DWORD) override { return S_OK; }
    STDMETHODIMP GetRenderingPrefs(DWORD* p) override;
    STDMETHODIMP SetRenderingMode(DWORD Mode) override;
    STDMETHODIMP GetRenderingMode(DWORD* pMode) override;
    // IVMRWindowlessControl9
    STDMETHODIMP GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth,
                                    LONG* lpARHeight) override;
    STDMETHODIMP GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) override;
    STDMETHODIMP GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) override;
    STDMETHODIMP SetVideoPosition(const RECT* lpSRCRect, const RECT* lpDSTRect) override;
    STDMETHODIMP GetVideoPosition(RECT* lpSRCRect, RECT* lpDSTRect) override;
    STDMETHODIMP GetAspectRatioMode(DWORD* lpAspectRatioMode) override;
    STDMETHODIMP SetAspectRatioMode(DWORD AspectRatioMode) override;
    STDMETHODIMP SetVideoClippingWindow(HWND hwnd) override;
    STDMETHODIMP RepaintVideo(HWND hwnd, HDC hdc) override;
    STDMETHODIMP DisplayModeChanged() override { return S_OK; }
    STDMETHODIMP GetCurrentImage(BYTE** lpDib) override;
    STDMETHODIMP SetBorderColor(RAVO_COLORREF Clr) override;
    STDMETHODIMP GetBorderColor(RAVO_COLORREF* lpClr) override;
    // IVMRMixerBitmap9
    STDMETHODIMP SetAlphaBitmap(const VMR9AlphaBitmap* pBmpParms) override;
    STDMETHODIMP UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* pBmpParms) override;
    STDMETHODIMP GetAlphaBitmapParameters(VMR9AlphaBitmap* pBmpParms) override;
    // IBasicVideo
    STDMETHODIMP get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) override;
    STDMETHODIMP get_BitRate(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_BitErrorRate(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_VideoWidth(LONG* pVideoWidth) override;
    STDMETHODIMP get_VideoHeight(LONG* pVideoHeight) override;
    STDMETHODIMP put_SourceLeft(LONG Left) override;
    STDMETHODIMP get_SourceLeft(LONG* pLeft) override;
    STDMETHODIMP put_SourceWidth(LONG Width) override;
    STDMETHODIMP get_SourceWidth(LONG* pWidth) override;
    STDMETHODIMP put_SourceTop(LONG Top) override;
    STDMETHODIMP get_SourceTop(LONG* pTop) override;
    STDMETHODIMP put_SourceHeight(LONG Height) override;
    STDMETHODIMP get_SourceHeight(LONG* pHeight) override;
    STDMETHODIMP put_DestinationLeft(LONG Left) override;
    STDMETHODIMP get_DestinationLeft(LONG* pLeft) override;
    STDMETHODIMP put_DestinationWidth(LONG Width) override;
    STDMETHODIMP get_DestinationWidth(LONG* pWidth) override;
    STDMETHODIMP put_DestinationTop(LONG Top) override;
    STDMETHODIMP get_DestinationTop(LONG* pTop) override;
    STDMETHODIMP put_DestinationHeight(LONG Height) override;
    STDMETHODIMP get_DestinationHeight(LONG* pHeight) override;
    STDMETHODIMP SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP SetDefaultSourcePosition() override;
    STDMETHODIMP SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth,
                                        LONG* pHeight) override;
    STDMETHODIMP SetDefaultDestinationPosition() override;
    STDMETHODIMP GetVideoSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*) override {
        return VFW_E_NO_PALETTE_AVAILABLE_;
    }
    STDMETHODIMP GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override;
    STDMETHODIMP IsUsingDefaultSource() override;
    STDMETHODIMP IsUsingDefaultDestination() override;
    // IVideoWindow: there is no window of its own; the members keep what
    // they are given, the border colour is the windowless one.
    STDMETHODIMP put_Caption(BSTR strCaption) override;
    STDMETHODIMP get_Caption(BSTR* strCaption) override;
    STDMETHODIMP put_WindowStyle(LONG WindowStyle) override;
    STDMETHODIMP get_WindowStyle(LONG* WindowStyle) override;
    STDMETHODIMP put_WindowStyleEx(LONG WindowStyleEx) override;
    STDMETHODIMP get_WindowStyleEx(LONG* WindowStyleEx) override;
    STDMETHODIMP put_AutoShow(LONG AutoShow) override;
    STDMETHODIMP get_AutoShow(LONG* AutoShow) override;
    STDMETHODIMP put_WindowState(LONG WindowState) override;
    STDMETHODIMP get_WindowState(LONG* WindowState) override;
    STDMETHODIMP put_BackgroundPalette(LONG BackgroundPalette) override;
    STDMETHODIMP get_BackgroundPalette(LONG* pBackgroundPalette) override;
    STDMETHODIMP put_Visible(LONG Visible) override;
    STDMETHODIMP get_Visible(LONG* pVisible) override;
    STDMETHODIMP put_Left(LONG Left) override;
    STDMETHODIMP get_Left(LONG* pLeft) override;
    STDMETHODIMP put_Width(LONG Width) override;
    STDMETHODIMP get_Width(LONG* pWidth) override;
    STDMETHODIMP put_Top(LONG Top) override;
    STDMETHODIMP get_Top(LONG* pTop) override;
    STDMETHODIMP put_Height(LONG Height) override;
    STDMETHODIMP get_Height(LONG* pHeight) override;
    STDMETHODIMP put_Owner(OAHWND Owner) override;
    STDMETHODIMP get_Owner(OAHWND* Owner) override;
    STDMETHODIMP put_MessageDrain(OAHWND Drain) override;
    STDMETHODIMP get_MessageDrain(OAHWND* Drain) override;
    STDMETHODIMP get_BorderColor(LONG* Color) override;
    STDMETHODIMP put_BorderColor(LONG Color) override;
    STDMETHODIMP get_FullScreenMode(LONG* FullScreenMode) override;
    STDMETHODIMP put_FullScreenMode(LONG FullScreenMode) override;
    STDMETHODIMP SetWindowForeground(LONG Focus) override;
    STDMETHODIMP NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    STDMETHODIMP SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP HideCursor(LONG HideCursor) override;
    STDMETHODIMP IsCursorHidden(LONG* CursorHidden) override;
    // IQualProp
    STDMETHODIMP get_FramesDroppedInRenderer(int* pcFrames) override;
    STDMETHODIMP get_FramesDrawn(int* pcFramesDrawn) override;
    STDMETHODIMP get_AvgFrameRate(int* piAvgFrameRate) override;
    STDMETHODIMP get_Jitter(int* iJitter) override;
    STDMETHODIMP get_AvgSyncOffset(int* piAvg) override;
    STDMETHODIMP get_DevSyncOffset(int* piDev) override;
    // IKsPropertySet: frame step
    STDMETHODIMP Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                     DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData) override;
    STDMETHODIMP Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) override {
        return E_PROP_SET_UNSUPPORTED_;
    }
    STDMETHODIMP QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;
    // IAMFilterMiscFlags
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

private:
    static constexpr HRESULT E_PROP_SET_UNSUPPORTED_ = static_cast<HRESULT>(0x80070492);
    static constexpr HRESULT VFW_E_NO_PALETTE_AVAILABLE_ = static_cast<HRESULT>(0x80040226);
    // What IVideoWindow was told; there is no window to apply it to.
    static constexpr LONG kOaTrue = -1, kOaFalse = 0;
    struct WindowState {
        std::u16string caption;
        LONG style = 0, styleEx = 0;
        LONG autoShow = kOaTrue, state = 1 /* SW_SHOWNORMAL */, backgroundPalette = kOaFalse;
        LONG visible = kOaFalse, cursorHidden = kOaFalse;
        OAHWND owner = 0, drain = 0;
        RECT rect{};  // empty: the native video size at the origin
    };
    struct Overlay {
        VmrImage image;
        bool active = true;
        DWORD rel[4] = {0, 0, 10000, 10000};
        DWORD zorder = 0;
        DWORD blend = 255;
    };

    CVmr9(LPUNKNOWN pUnk, HRESULT* phr);
    HRESULT RenderVideo(IMediaSample* pSample);
    HRESULT TakeOverlay(int stream, IMediaSample* pSample);
    // Waits for the sample's time; S_OK to show, S_FALSE to drop, a failure
    // when a flush or stop ended the wait.
    HRESULT WaitForPresentation(std::unique_lock<std::mutex>& lock, IMediaSample* pSample);
    void Present(REFERENCE_TIME start, REFERENCE_TIME stop, const std::string& md5);
    // The picture (through the compositor when there is one), overlays and
    // bitmap into m_result; under m_stateLock.
    void Compose();
    // The picture changed: composed now when a compositor takes part, else
    // when the result is next asked for. Under m_stateLock.
    void Invalidate();
    // m_result from the kept sample, where stale; false when there is no
    // picture yet. Under m_stateLock.
    bool EnsureResult();
    bool ComposeWithCompositor(LONG width, LONG height);
    // *slot as a surface of that size on m_pDevice, made anew only when the
    // size changed (a picture-sized surface is costly to make).
    bool SizedSurface(IDirect3DSurface9** slot, LONG width, LONG height, bool* made);
    // The compositor's video surface brought up to m_sample.
    bool FillVideoSurface(LONG width, LONG height);
    // m_frame (for composing without a compositor) brought up to m_sample;
    // false when there is no picture.
    bool EnsureFrame();
    // Native size, or false when not connected; under m_stateLock or not.
    bool NativeSize(LONG* width, LONG* height);
    bool SourceFits(const RECT& r);       // inside the picture; under m_stateLock
    bool DestinationFits(const RECT& r);  // not inverted nor huge
    RECT SourceRect();                    // under m_stateLock
    RECT DestinationRect();               // under m_stateLock
    RECT WindowRect();                    // under m_stateLock
    template <class T>
    HRESULT PutWindowValue(T WindowState::*field, T value, bool valid) {
        if (!valid) return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_window.*field = value;
        return S_OK;
    }
    template <class T>
    HRESULT GetWindowValue(T WindowState::*field, T* value) {
        if (!value) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_stateLock);
        *value = m_window.*field;
        return S_OK;
    }
    void Complete();

    CCritSec m_lock;
    std::unique_ptr<CVmrInputPin> m_pins[kStreams];
    // Seeks reach the video stream's source, as the splitters take them
    // from their first connected pin.
    std::unique_ptr<CRendererPosPassThru> m_pPosition;

    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    // The last video frame's bytes and type as received; converted only
    // when a picture is composed, so that frames nobody looks at cost a copy.
    std::vector<BYTE, win32::PageAllocator<BYTE>> m_sample;
    CMediaType m_sampleType;
    bool m_bSample = false;        // m_sample holds a frame
    bool m_bFrameStale = false;    // m_frame lags m_sample
    bool m_bSurfaceStale = false;  // the compositor's video surface lags m_sample
    bool m_bResultStale = false;   // m_result lags m_sample or the settings
    VmrImage m_frame;              // the last video frame as a picture
    VmrImage m_result;             // what was presented
    Overlay m_overlays[kStreams];
    RECT m_src{}, m_dst{};
    bool m_bPositionSet = false;  // m_dst set
    bool m_bSourceSet = false;    // m_src set; else the whole picture
    WindowState m_window;
    DWORD m_aspectMode = VMR9ARMode_None;
    RAVO_COLORREF m_border = 0;
    DWORD m_mode = VMR9Mode_Windowed;
    IVMRImageCompositor9* m_pCompositor = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    // The compositor's surfaces, kept from picture to picture.
    IDirect3DSurface9* m_pTarget = nullptr;
    IDirect3DSurface9* m_pStreamSurfaces[kStreams] = {};  // the video's, the overlays'
    VMR9AlphaBitmap m_bitmap{};
    VmrImage m_bitmapImage;
    bool m_bBitmap = false;
    int m_drawn = 0, m_dropped = 0;
    REFERENCE_TIME m_late = 0;  // of the frame being shown, for the frame log
    bool m_bFlushing = false;
    bool m_bShownSincePause = false;
    bool m_bEndOfStream = false;
    bool m_bCompleted = false;
    LONG m_stepRemaining = 0;  // frames still to show in a step, 0: no step
    bool m_bStepDone = false;
    std::FILE* m_log = nullptr;
    REFERENCE_TIME m_avgTimePerFrame = 0;
};
