// The graph's application interfaces (automation duals and the clock and
// stepping extras) in their standard slot order with their standard
// identifiers.
#pragma once

#include "com/dispatch.h"
#include "dshow/interfaces.h"

// Declares the abstract COM interfaces through which an application drives a filter graph: running
// it, reading its events, positioning, sound and the video window, plus smaller interfaces for
// stream offset, frame stepping and clock tuning. Nothing is implemented here; an interface fixes
// a vtable layout, and the identifier bound to it is what QueryInterface matches. The automation
// interfaces derive from IDispatch, so their own methods begin at slot 7, while those derived from
// IUnknown begin at slot 3. Method order and parameter widths are a binary contract: inserting or
// swapping a method makes callers built against the standard layout land in the wrong function.
typedef LONG OAFilterState;
// Pointer-sized so that an event handle passes through an automation method without being cut to
// 32 bits on a 64-bit build.
typedef LONG_PTR OAEVENT;

// Run takes no start time here, unlike IMediaFilter::Run, because the graph picks the time it
// hands to its filters. A state change can still be in progress when the call returns; GetState
// waits up to msTimeout milliseconds for it to settle. Stop and Pause have the same signatures as
// in IMediaFilter, so in a class that inherits both interfaces one override fills both vtables,
// while the Run and GetState signatures differ and need separate overrides.
interface IMediaControl : public IDispatch {
    STDMETHOD(Run)() PURE;
    STDMETHOD(Pause)() PURE;
    STDMETHOD(Stop)() PURE;
    STDMETHOD(GetState)(LONG msTimeout, OAFilterState* pfs) PURE;
    STDMETHOD(RenderFile)(BSTR strFilename) PURE;
    STDMETHOD(AddSourceFilter)(BSTR strFilename, IDispatch** ppUnk) PURE;
    STDMETHOD(get_FilterCollection)(IDispatch** ppUnk) PURE;
    STDMETHOD(get_RegFilterCollection)(IDispatch** ppUnk) PURE;
    STDMETHOD(StopWhenReady)() PURE;
};
// Many graph identifiers differ only in the first field, here 0x56A868B1, and share the remaining
// fields. A slip in that one field would make QueryInterface hand out a pointer with another
// interface's layout.
RAVO_DECLARE_IID(IMediaControl, 0x56A868B1, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
                 0xA7, 0x70);

// An event taken with GetEvent has to be given back to FreeEventParams with the same code and
// parameters, since for some codes the parameters are strings or interface references that would
// otherwise leak. The handle from GetEventHandle belongs to the graph, so the caller waits on it
// but does not close it.
interface IMediaEvent : public IDispatch {
    STDMETHOD(GetEventHandle)(OAEVENT* hEvent) PURE;
    STDMETHOD(GetEvent)
    (LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) PURE;
    STDMETHOD(WaitForCompletion)(LONG msTimeout, LONG* pEvCode) PURE;
    STDMETHOD(CancelDefaultHandling)(LONG lEvCode) PURE;
    STDMETHOD(RestoreDefaultHandling)(LONG lEvCode) PURE;
    STDMETHOD(FreeEventParams)(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) PURE;
};
RAVO_DECLARE_IID(IMediaEvent, 0x56A868B6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                 0x70);

// Extends the IMediaEvent vtable at its end: the base uses slots 7 to 12, so SetNotifyWindow is
// slot 13 and a pointer to this interface also serves as an IMediaEvent. An object still has to
// answer both identifiers in QueryInterface. The window message only signals that events are
// waiting; the receiver drains the queue with GetEvent, and lInstanceData comes back as the
// message's lParam.
interface IMediaEventEx : public IMediaEvent {
    STDMETHOD(SetNotifyWindow)(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) PURE;
    STDMETHOD(SetNotifyFlags)(LONG lNoNotifyFlags) PURE;
    STDMETHOD(GetNotifyFlags)(LONG* lplNoNotifyFlags) PURE;
};
RAVO_DECLARE_IID(IMediaEventEx, 0x56A868C0, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
                 0xA7, 0x70);

// Times are REFTIME, a double counting seconds, whereas IMediaSeeking uses 64-bit integers in the
// current time format. With 100-nanosecond units, 1.5 here equals 15,000,000 there, so code that
// forwards between the two has to scale.
interface IMediaPosition : public IDispatch {
    STDMETHOD(get_Duration)(REFTIME* plength) PURE;
    STDMETHOD(put_CurrentPosition)(REFTIME llTime) PURE;
    STDMETHOD(get_CurrentPosition)(REFTIME* pllTime) PURE;
    STDMETHOD(get_StopTime)(REFTIME* pllTime) PURE;
    STDMETHOD(put_StopTime)(REFTIME llTime) PURE;
    STDMETHOD(get_PrerollTime)(REFTIME* pllTime) PURE;
    STDMETHOD(put_PrerollTime)(REFTIME llTime) PURE;
    STDMETHOD(put_Rate)(double dRate) PURE;
    STDMETHOD(get_Rate)(double* pdRate) PURE;
    STDMETHOD(CanSeekForward)(LONG* pCanSeekForward) PURE;
    STDMETHOD(CanSeekBackward)(LONG* pCanSeekBackward) PURE;
};
// Written out by hand because dshow/interfaces.h already defines the identifier; only the link
// from type to identifier is added. The specialization must be visible before
// ravo_iid<IMediaPosition> is first used, so such code needs this header and not just the
// identifier.
template <>
struct ravo_iid<IMediaPosition> {
    // A reference, so the trait names the existing constant instead of holding a second copy.
    static constexpr const GUID& value = IID_IMediaPosition;
};

// Volume is attenuation in hundredths of a decibel, from -10000 (silence) to 0 (full): -600 means
// -6 dB, about half the amplitude. Balance runs from -10000 to 10000 with 0 as centre. Neither is
// a linear percentage.
interface IBasicAudio : public IDispatch {
    STDMETHOD(put_Volume)(LONG lVolume) PURE;
    STDMETHOD(get_Volume)(LONG* plVolume) PURE;
    STDMETHOD(put_Balance)(LONG lBalance) PURE;
    STDMETHOD(get_Balance)(LONG* plBalance) PURE;
};
RAVO_DECLARE_IID(IBasicAudio, 0x56A868B3, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                 0x70);

// Rectangles are given as position and size, not as RECT edges: edges 10, 20, 110, 70 become left
// 10, top 20, width 100, height 50. The single properties go left, width, top, height in the
// vtable, but the combined calls take left, top, width, height. The IsUsingDefault methods answer
// through S_OK or S_FALSE, and both pass SUCCEEDED, so compare with S_OK.
interface IBasicVideo : public IDispatch {
    STDMETHOD(get_AvgTimePerFrame)(REFTIME* pAvgTimePerFrame) PURE;
    STDMETHOD(get_BitRate)(LONG* pBitRate) PURE;
    STDMETHOD(get_BitErrorRate)(LONG* pBitErrorRate) PURE;
    STDMETHOD(get_VideoWidth)(LONG* pVideoWidth) PURE;
    STDMETHOD(get_VideoHeight)(LONG* pVideoHeight) PURE;
    STDMETHOD(put_SourceLeft)(LONG SourceLeft) PURE;
    STDMETHOD(get_SourceLeft)(LONG* pSourceLeft) PURE;
    STDMETHOD(put_SourceWidth)(LONG SourceWidth) PURE;
    STDMETHOD(get_SourceWidth)(LONG* pSourceWidth) PURE;
    STDMETHOD(put_SourceTop)(LONG SourceTop) PURE;
    STDMETHOD(get_SourceTop)(LONG* pSourceTop) PURE;
    STDMETHOD(put_SourceHeight)(LONG SourceHeight) PURE;
    STDMETHOD(get_SourceHeight)(LONG* pSourceHeight) PURE;
    STDMETHOD(put_DestinationLeft)(LONG DestinationLeft) PURE;
    STDMETHOD(get_DestinationLeft)(LONG* pDestinationLeft) PURE;
    STDMETHOD(put_DestinationWidth)(LONG DestinationWidth) PURE;
    STDMETHOD(get_DestinationWidth)(LONG* pDestinationWidth) PURE;
    STDMETHOD(put_DestinationTop)(LONG DestinationTop) PURE;
    STDMETHOD(get_DestinationTop)(LONG* pDestinationTop) PURE;
    STDMETHOD(put_DestinationHeight)(LONG DestinationHeight) PURE;
    STDMETHOD(get_DestinationHeight)(LONG* pDestinationHeight) PURE;
    STDMETHOD(SetSourcePosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
    STDMETHOD(GetSourcePosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
    STDMETHOD(SetDefaultSourcePosition)() PURE;
    STDMETHOD(SetDestinationPosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
    STDMETHOD(GetDestinationPosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
    STDMETHOD(SetDefaultDestinationPosition)() PURE;
    STDMETHOD(GetVideoSize)(LONG* pWidth, LONG* pHeight) PURE;
    STDMETHOD(GetVideoPaletteEntries)
    (LONG StartIndex, LONG Entries, LONG* pRetrieved, LONG* pPalette) PURE;
    STDMETHOD(GetCurrentImage)(LONG* pBufferSize, LONG* pDIBImage) PURE;
    STDMETHOD(IsUsingDefaultSource)() PURE;
    STDMETHOD(IsUsingDefaultDestination)() PURE;
};
RAVO_DECLARE_IID(IBasicVideo, 0x56A868B5, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                 0x70);

// Adds one slot after those of IBasicVideo. The two values form a ratio such as 16 and 9, not a
// size in pixels.
interface IBasicVideo2 : public IBasicVideo {
    STDMETHOD(GetPreferredAspectRatio)(LONG* plAspectX, LONG* plAspectY) PURE;
};
RAVO_DECLARE_IID(IBasicVideo2, 0x329BB360, 0xF6EA, 0x11D1, 0x90, 0x38, 0x00, 0xA0, 0xC9, 0x69, 0x72,
                 0x98);

// Setters come before getters in the vtable except for BorderColor and FullScreenMode, where the
// getter is first; making these pairs uniform would swap their slots. Flags travel as LONG in the
// automation convention, where true is -1 and false is 0, so test for nonzero instead of comparing
// with 1. Window handles use OAHWND.
interface IVideoWindow : public IDispatch {
    STDMETHOD(put_Caption)(BSTR strCaption) PURE;
    STDMETHOD(get_Caption)(BSTR* strCaption) PURE;
    STDMETHOD(put_WindowStyle)(LONG WindowStyle) PURE;
    STDMETHOD(get_WindowStyle)(LONG* WindowStyle) PURE;
    STDMETHOD(put_WindowStyleEx)(LONG WindowStyleEx) PURE;
    STDMETHOD(get_WindowStyleEx)(LONG* WindowStyleEx) PURE;
    STDMETHOD(put_AutoShow)(LONG AutoShow) PURE;
    STDMETHOD(get_AutoShow)(LONG* AutoShow) PURE;
    STDMETHOD(put_WindowState)(LONG WindowState) PURE;
    STDMETHOD(get_WindowState)(LONG* WindowState) PURE;
    STDMETHOD(put_BackgroundPalette)(LONG BackgroundPalette) PURE;
    STDMETHOD(get_BackgroundPalette)(LONG* pBackgroundPalette) PURE;
    STDMETHOD(put_Visible)(LONG Visible) PURE;
    STDMETHOD(get_Visible)(LONG* pVisible) PURE;
    STDMETHOD(put_Left)(LONG Left) PURE;
    STDMETHOD(get_Left)(LONG* pLeft) PURE;
    STDMETHOD(put_Width)(LONG Width) PURE;
    STDMETHOD(get_Width)(LONG* pWidth) PURE;
    STDMETHOD(put_Top)(LONG Top) PURE;
    STDMETHOD(get_Top)(LONG* pTop) PURE;
    STDMETHOD(put_Height)(LONG Height) PURE;
    STDMETHOD(get_Height)(LONG* pHeight) PURE;
    STDMETHOD(put_Owner)(OAHWND Owner) PURE;
    STDMETHOD(get_Owner)(OAHWND* Owner) PURE;
    STDMETHOD(put_MessageDrain)(OAHWND Drain) PURE;
    STDMETHOD(get_MessageDrain)(OAHWND* Drain) PURE;
    STDMETHOD(get_BorderColor)(LONG* Color) PURE;
    STDMETHOD(put_BorderColor)(LONG Color) PURE;
    STDMETHOD(get_FullScreenMode)(LONG* FullScreenMode) PURE;
    STDMETHOD(put_FullScreenMode)(LONG FullScreenMode) PURE;
    STDMETHOD(SetWindowForeground)(LONG Focus) PURE;
    STDMETHOD(NotifyOwnerMessage)(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) PURE;
    STDMETHOD(SetWindowPosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
    STDMETHOD(GetWindowPosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
    STDMETHOD(GetMinIdealImageSize)(LONG* pWidth, LONG* pHeight) PURE;
    STDMETHOD(GetMaxIdealImageSize)(LONG* pWidth, LONG* pHeight) PURE;
    STDMETHOD(GetRestorePosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
    STDMETHOD(HideCursor)(LONG HideCursor) PURE;
    STDMETHOD(IsCursorHidden)(LONG* CursorHidden) PURE;
};
RAVO_DECLARE_IID(IVideoWindow, 0x56A868B4, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                 0x70);

// FindUpstreamInterface searches from the given pin towards the source and returns a counted
// reference that the caller releases. The latency limit is in 100-nanosecond units: 500 ms is
// 5,000,000.
interface IAMGraphStreams : public IUnknown {
    STDMETHOD(FindUpstreamInterface)
    (IPin* pPin, REFIID riid, void** ppvInterface, DWORD dwFlags) PURE;
    STDMETHOD(SyncUsingStreamOffset)(BOOL bUseStreamOffset) PURE;
    STDMETHOD(SetMaxGraphLatency)(REFERENCE_TIME rtMaxGraphLatency) PURE;
};
RAVO_DECLARE_IID(IAMGraphStreams, 0x632105FA, 0x072E, 0x11D3, 0x8A, 0xF9, 0x00, 0xC0, 0x4F, 0xB6,
                 0xBD, 0x3D);

// Step returns before the frames have been shown; completion arrives as a graph event. CanStep
// answers with S_OK or S_FALSE, so a SUCCEEDED test would take a refusal for consent.
interface IVideoFrameStep : public IUnknown {
    STDMETHOD(Step)(DWORD dwFrames, IUnknown* pStepObject) PURE;
    STDMETHOD(CanStep)(LONG bMultiple, IUnknown* pStepObject) PURE;
    STDMETHOD(CancelStep)() PURE;
};
RAVO_DECLARE_IID(IVideoFrameStep, 0xE46A9787, 0x2B71, 0x444D, 0xA4, 0xB5, 0x1F, 0xAB, 0x7B, 0x70,
                 0x8D, 0x6A);

// Resolutions are in 100-nanosecond units, so 1 ms is 10,000.
interface IReferenceClockTimerControl : public IUnknown {
    STDMETHOD(SetDefaultTimerResolution)(REFERENCE_TIME timerResolution) PURE;
    STDMETHOD(GetDefaultTimerResolution)(REFERENCE_TIME* pTimerResolution) PURE;
};
RAVO_DECLARE_IID(IReferenceClockTimerControl, 0xEBEC459C, 0x2ECA, 0x4D42, 0xA8, 0xAF, 0x30, 0xDF,
                 0x55, 0x76, 0x14, 0xB8);

// The argument is an offset in 100-nanosecond units, not an absolute time: 20 ms is 200,000.
interface IAMClockAdjust : public IUnknown {
    STDMETHOD(SetClockDelta)(REFERENCE_TIME rtDelta) PURE;
};
RAVO_DECLARE_IID(IAMClockAdjust, 0x4D5466B0, 0xA49C, 0x11D1, 0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05,
                 0xF3, 0x75);

// Writer interfaces: the graph only asks whether a renderer answers them.
RAVO_DEFINE_GUID(IID_IFileSinkFilter, 0xA2104830, 0x7C70, 0x11CF, 0x8B, 0xCE, 0x00, 0xAA, 0x00,
                 0xA3, 0xF1, 0xA6);
// Only the identifier exists here, with no C++ type beside it, so a query has to pass it
// explicitly and can use the result only as an IUnknown.
RAVO_DEFINE_GUID(IID_IFileSinkFilter2, 0x00855B90, 0xCE1B, 0x11D0, 0xBD, 0x4F, 0x00, 0xA0, 0xC9,
                 0x11, 0xCE, 0x86);
