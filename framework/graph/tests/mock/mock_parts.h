// The optional interfaces of the mock filter, each a part that hands its
// IUnknown calls to the filter.
#pragma once

#include "mock_filter.h"

// Gives a part no reference count or identity of its own: all three calls go to the filter, so a
// reference taken on a part keeps the whole filter alive, and a query on a part answers as a query
// on the filter does. Owner starts out null and is used unchecked, so it must be set before a part
// is handed out.
#define MOCK_PART_IUNKNOWN                                             \
    MockFilter* owner = nullptr;                                       \
    STDMETHODIMP QueryInterface(REFIID r, void** p) override {         \
        return owner->QueryInterface(r, p);                            \
    }                                                                  \
    STDMETHODIMP_(ULONG) AddRef() override { return owner->AddRef(); } \
    STDMETHODIMP_(ULONG) Release() override { return owner->Release(); }
// The late-bound half of an automation interface, all refused, so callers must use the typed
// methods. It fits only interfaces derived from IDispatch: in a part such as the seeking or the
// clock one, the override keywords would not compile.
#define MOCK_PART_DISPATCH                                                                       \
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }                          \
    STDMETHODIMP GetTypeInfo(UINT, DWORD, ITypeInfo**) override { return E_NOTIMPL; }            \
    STDMETHODIMP GetIDsOfNames(REFIID, OLECHAR**, UINT, DWORD, DISPID*) override {               \
        return E_NOTIMPL;                                                                        \
    }                                                                                            \
    STDMETHODIMP Invoke(DISPID, REFIID, DWORD, WORD, tagDISPPARAMS*, tagVARIANT*, tagEXCEPINFO*, \
                        UINT*) override {                                                        \
        return E_NOTIMPL;                                                                        \
    }
// Params brings its own parentheses, which lets a list with commas pass as one macro argument:
// MOCK_NI(put_Balance, (LONG)) becomes put_Balance(LONG) override. Such a method leaves its output
// arguments unwritten and isn't counted in forwardedCalls, so a caller must look at the result
// before it reads them.
#define MOCK_NI(Method, Params) \
    STDMETHODIMP Method Params override { return E_NOTIMPL; }

// Keeps the volume in the filter instead of in the part, so a test can preset or check it through
// the filter without asking for this interface.
struct MockBasicAudio final : IBasicAudio {
    MOCK_PART_IUNKNOWN
    MOCK_PART_DISPATCH
    STDMETHODIMP put_Volume(LONG v) override {
        // One counter serves every part of the filter, so it tells how many calls arrived but not
        // which: put_Volume followed by get_Left leaves 2. It is atomic because calls may come
        // from several threads.
        owner->forwardedCalls++;
        // Stored as given, with no range check: after put_Volume(-600), get_Volume answers -600.
        owner->volume = v;
        return S_OK;
    }
    STDMETHODIMP get_Volume(LONG* v) override {
        owner->forwardedCalls++;
        *v = owner->volume;
        return S_OK;
    }
    MOCK_NI(put_Balance, (LONG))
    MOCK_NI(get_Balance, (LONG*))
};

// IBasicVideo2 derives from IBasicVideo, so this one object has the methods of both. Just the two
// size queries answer; the rest of the interface is refused.
struct MockBasicVideo final : IBasicVideo2 {
    MOCK_PART_IUNKNOWN
    MOCK_PART_DISPATCH
    MOCK_NI(get_AvgTimePerFrame, (REFTIME*))
    MOCK_NI(get_BitRate, (LONG*))
    MOCK_NI(get_BitErrorRate, (LONG*))
    MOCK_NI(get_VideoWidth, (LONG*))
    MOCK_NI(get_VideoHeight, (LONG*))
    MOCK_NI(put_SourceLeft, (LONG))
    MOCK_NI(get_SourceLeft, (LONG*))
    MOCK_NI(put_SourceWidth, (LONG))
    MOCK_NI(get_SourceWidth, (LONG*))
    MOCK_NI(put_SourceTop, (LONG))
    MOCK_NI(get_SourceTop, (LONG*))
    MOCK_NI(put_SourceHeight, (LONG))
    MOCK_NI(get_SourceHeight, (LONG*))
    MOCK_NI(put_DestinationLeft, (LONG))
    MOCK_NI(get_DestinationLeft, (LONG*))
    MOCK_NI(put_DestinationWidth, (LONG))
    MOCK_NI(get_DestinationWidth, (LONG*))
    MOCK_NI(put_DestinationTop, (LONG))
    MOCK_NI(get_DestinationTop, (LONG*))
    MOCK_NI(put_DestinationHeight, (LONG))
    MOCK_NI(get_DestinationHeight, (LONG*))
    MOCK_NI(SetSourcePosition, (LONG, LONG, LONG, LONG))
    MOCK_NI(GetSourcePosition, (LONG*, LONG*, LONG*, LONG*))
    MOCK_NI(SetDefaultSourcePosition, ())
    MOCK_NI(SetDestinationPosition, (LONG, LONG, LONG, LONG))
    MOCK_NI(GetDestinationPosition, (LONG*, LONG*, LONG*, LONG*))
    MOCK_NI(SetDefaultDestinationPosition, ())
    STDMETHODIMP GetVideoSize(LONG* w, LONG* h) override {
        // Fixed size, independent of any connection or filter state, so a test can compare against
        // constants.
        owner->forwardedCalls++;
        *w = 320;
        *h = 240;
        return S_OK;
    }
    MOCK_NI(GetVideoPaletteEntries, (LONG, LONG, LONG*, LONG*))
    MOCK_NI(GetCurrentImage, (LONG*, LONG*))
    MOCK_NI(IsUsingDefaultSource, ())
    MOCK_NI(IsUsingDefaultDestination, ())
    STDMETHODIMP GetPreferredAspectRatio(LONG* x, LONG* y) override {
        // Agrees with the 320 by 240 of GetVideoSize: 320 * 3 and 240 * 4 are both 960. Change the
        // two together, or the mock describes a picture whose shape contradicts its size.
        owner->forwardedCalls++;
        *x = 4;
        *y = 3;
        return S_OK;
    }
};

// Of all the window properties just the left edge is kept, in the filter's left field; one
// property that can be written and read back is enough to show that a call got through. There is
// no real window behind it.
struct MockVideoWindow final : IVideoWindow {
    MOCK_PART_IUNKNOWN
    MOCK_PART_DISPATCH
    MOCK_NI(put_Caption, (BSTR))
    MOCK_NI(get_Caption, (BSTR*))
    MOCK_NI(put_WindowStyle, (LONG))
    MOCK_NI(get_WindowStyle, (LONG*))
    MOCK_NI(put_WindowStyleEx, (LONG))
    MOCK_NI(get_WindowStyleEx, (LONG*))
    MOCK_NI(put_AutoShow, (LONG))
    MOCK_NI(get_AutoShow, (LONG*))
    MOCK_NI(put_WindowState, (LONG))
    MOCK_NI(get_WindowState, (LONG*))
    MOCK_NI(put_BackgroundPalette, (LONG))
    MOCK_NI(get_BackgroundPalette, (LONG*))
    MOCK_NI(put_Visible, (LONG))
    MOCK_NI(get_Visible, (LONG*))
    STDMETHODIMP put_Left(LONG v) override {
        owner->forwardedCalls++;
        // Changes nothing but the number: put_Left(40) makes get_Left answer 40, and no window
        // moves.
        owner->left = v;
        return S_OK;
    }
    STDMETHODIMP get_Left(LONG* v) override {
        owner->forwardedCalls++;
        *v = owner->left;
        return S_OK;
    }
    MOCK_NI(put_Width, (LONG))
    MOCK_NI(get_Width, (LONG*))
    MOCK_NI(put_Top, (LONG))
    MOCK_NI(get_Top, (LONG*))
    MOCK_NI(put_Height, (LONG))
    MOCK_NI(get_Height, (LONG*))
    MOCK_NI(put_Owner, (OAHWND))
    MOCK_NI(get_Owner, (OAHWND*))
    MOCK_NI(put_MessageDrain, (OAHWND))
    MOCK_NI(get_MessageDrain, (OAHWND*))
    MOCK_NI(get_BorderColor, (LONG*))
    MOCK_NI(put_BorderColor, (LONG))
    MOCK_NI(get_FullScreenMode, (LONG*))
    MOCK_NI(put_FullScreenMode, (LONG))
    MOCK_NI(SetWindowForeground, (LONG))
    MOCK_NI(NotifyOwnerMessage, (OAHWND, LONG, LONG_PTR, LONG_PTR))
    MOCK_NI(SetWindowPosition, (LONG, LONG, LONG, LONG))
    MOCK_NI(GetWindowPosition, (LONG*, LONG*, LONG*, LONG*))
    MOCK_NI(GetMinIdealImageSize, (LONG*, LONG*))
    MOCK_NI(GetMaxIdealImageSize, (LONG*, LONG*))
    MOCK_NI(GetRestorePosition, (LONG*, LONG*, LONG*, LONG*))
    MOCK_NI(HideCursor, (LONG))
    MOCK_NI(IsCursorHidden, (LONG*))
};

// Answers duration and position with different constants, so a caller that mixes the two up gets a
// visibly wrong number. IMediaSeeking doesn't derive from IDispatch, hence no dispatch macro here.
struct MockSeeking final : IMediaSeeking {
    MOCK_PART_IUNKNOWN
    MOCK_NI(GetCapabilities, (DWORD*))
    MOCK_NI(CheckCapabilities, (DWORD*))
    MOCK_NI(IsFormatSupported, (const GUID*))
    MOCK_NI(QueryPreferredFormat, (GUID*))
    MOCK_NI(GetTimeFormat, (GUID*))
    MOCK_NI(IsUsingTimeFormat, (const GUID*))
    MOCK_NI(SetTimeFormat, (const GUID*))
    STDMETHODIMP GetDuration(LONGLONG* d) override {
        owner->forwardedCalls++;
        *d = 10000000;
        return S_OK;
    }
    MOCK_NI(GetStopPosition, (LONGLONG*))
    STDMETHODIMP GetCurrentPosition(LONGLONG* c) override {
        // The position stays at 777 whether the filter runs, pauses or stops; a test must not wait
        // for it to advance.
        owner->forwardedCalls++;
        *c = 777;
        return S_OK;
    }
    MOCK_NI(ConvertTimeFormat, (LONGLONG*, const GUID*, LONGLONG, const GUID*))
    MOCK_NI(SetPositions, (LONGLONG*, DWORD, LONGLONG*, DWORD))
    MOCK_NI(GetPositions, (LONGLONG*, LONGLONG*))
    MOCK_NI(GetAvailable, (LONGLONG*, LONGLONG*))
    STDMETHODIMP SetRate(double) override {
        // Takes every rate, zero and negative ones included, and keeps none. The counter is the
        // sole trace of the call, and GetRate is still refused afterwards.
        owner->forwardedCalls++;
        return S_OK;
    }
    MOCK_NI(GetRate, (double*))
    MOCK_NI(GetPreroll, (LONGLONG*))
};

// A clock that stands still: every GetTime gives 50000000, which is 5 seconds in the 100 ns units
// of REFERENCE_TIME. Both advise methods are refused, so nothing can be scheduled on it, and its
// calls don't count in forwardedCalls.
struct MockClockPart final : IReferenceClock {
    MOCK_PART_IUNKNOWN
    STDMETHODIMP GetTime(REFERENCE_TIME* t) override {
        *t = 50000000;
        return S_OK;
    }
    MOCK_NI(AdviseTime, (REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*))
    MOCK_NI(AdvisePeriodic, (REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*))
    MOCK_NI(Unadvise, (DWORD_PTR))
};
