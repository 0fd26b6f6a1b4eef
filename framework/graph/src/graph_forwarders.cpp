// IBasicAudio, IBasicVideo2 and IVideoWindow passed on to the first filter
// that answers the interface at the moment of the call.
#include "graph.h"

// The search holds m_GraphLock; the call itself runs without it.
#define RAVO_FORWARD(Itf, Method, Params, Args)                                       \
    STDMETHODIMP CRavoGraph::Method Params {                                          \
        Itf* target = nullptr;                                                        \
        HRESULT hr = FindForwardTarget(IID_##Itf, reinterpret_cast<void**>(&target)); \
        if (FAILED(hr)) return hr;                                                    \
        hr = target->Method Args;                                                     \
        target->Release();                                                            \
        return hr;                                                                    \
    }

// Turns each audio, video and window call on the graph into the same call on a filter. For
// put_Volume, FindForwardTarget looks up IID_IBasicAudio, the method runs on the interface found,
// the reference from the search is released and the filter's own result is returned. When no
// filter answers, the search error comes back and the output arguments are not written. Nothing is
// cached between calls, so a change in the filter list can change the target. The interface named
// in a line selects the IID searched for: GetPreferredAspectRatio needs IBasicVideo2, the other
// video calls only IBasicVideo.
RAVO_FORWARD(IBasicAudio, put_Volume, (LONG a), (a))
RAVO_FORWARD(IBasicAudio, get_Volume, (LONG * a), (a))
RAVO_FORWARD(IBasicAudio, put_Balance, (LONG a), (a))
RAVO_FORWARD(IBasicAudio, get_Balance, (LONG * a), (a))

RAVO_FORWARD(IBasicVideo, get_AvgTimePerFrame, (REFTIME * a), (a))
RAVO_FORWARD(IBasicVideo, get_BitRate, (LONG * a), (a))
RAVO_FORWARD(IBasicVideo, get_BitErrorRate, (LONG * a), (a))
RAVO_FORWARD(IBasicVideo, get_VideoWidth, (LONG * a), (a))
RAVO_FORWARD(IBasicVideo, get_VideoHeight, (LONG * a), (a))
RAVO_FORWARD(IBasicVideo, put_SourceLeft, (LONG a), (a))
RAVO_FORWARD(IBasicVideo, get_SourceLeft, (LONG * a), (a))
RAVO_FORWARD(IBasicVideo, put_SourceWidth, (LONG a), (a))
RAVO_FORWARD(IBasicVideo, get_SourceWidth, (LONG * a), (a))
RAVO_FORWARD(IBasicVideo, put_SourceTop, (LONG a), (a))
RAVO_FORWARD(IBasicVideo, get_SourceTop, (LONG * a), (a))
RAVO_FORWARD(IBasicVideo, put_SourceHeight, (LONG a), (a))
RAVO_FORWARD(IBasicVideo, get_SourceHeight, (LONG * a), (a))
RAVO_FORWARD(IBasicVideo, put_DestinationLeft, (LONG a), (a))
RAVO_FORWARD(IBasicVideo, get_DestinationLeft, (LONG * a), (a))
RAVO_FORWARD(IBasicVideo, put_DestinationWidth, (LONG a), (a))
RAVO_FORWARD(IBasicVideo, get_DestinationWidth, (LONG * a), (a))
RAVO_FORWARD(IBasicVideo, put_DestinationTop, (LONG a), (a))
RAVO_FORWARD(IBasicVideo, get_DestinationTop, (LONG * a), (a))
RAVO_FORWARD(IBasicVideo, put_DestinationHeight, (LONG a), (a))
RAVO_FORWARD(IBasicVideo, get_DestinationHeight, (LONG * a), (a))
RAVO_FORWARD(IBasicVideo, SetSourcePosition, (LONG a, LONG b, LONG c, LONG d), (a, b, c, d))
RAVO_FORWARD(IBasicVideo, GetSourcePosition, (LONG * a, LONG* b, LONG* c, LONG* d), (a, b, c, d))
RAVO_FORWARD(IBasicVideo, SetDefaultSourcePosition, (), ())
RAVO_FORWARD(IBasicVideo, SetDestinationPosition, (LONG a, LONG b, LONG c, LONG d), (a, b, c, d))
RAVO_FORWARD(IBasicVideo, GetDestinationPosition, (LONG * a, LONG* b, LONG* c, LONG* d),
             (a, b, c, d))
RAVO_FORWARD(IBasicVideo, SetDefaultDestinationPosition, (), ())
RAVO_FORWARD(IBasicVideo, GetVideoSize, (LONG * a, LONG* b), (a, b))
RAVO_FORWARD(IBasicVideo, GetVideoPaletteEntries, (LONG a, LONG b, LONG* c, LONG* d), (a, b, c, d))
RAVO_FORWARD(IBasicVideo, GetCurrentImage, (LONG * a, LONG* b), (a, b))
RAVO_FORWARD(IBasicVideo, IsUsingDefaultSource, (), ())
RAVO_FORWARD(IBasicVideo, IsUsingDefaultDestination, (), ())
RAVO_FORWARD(IBasicVideo2, GetPreferredAspectRatio, (LONG * a, LONG* b), (a, b))

RAVO_FORWARD(IVideoWindow, put_Caption, (BSTR a), (a))
RAVO_FORWARD(IVideoWindow, get_Caption, (BSTR * a), (a))
RAVO_FORWARD(IVideoWindow, put_WindowStyle, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, get_WindowStyle, (LONG * a), (a))
RAVO_FORWARD(IVideoWindow, put_WindowStyleEx, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, get_WindowStyleEx, (LONG * a), (a))
RAVO_FORWARD(IVideoWindow, put_AutoShow, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, get_AutoShow, (LONG * a), (a))
RAVO_FORWARD(IVideoWindow, put_WindowState, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, get_WindowState, (LONG * a), (a))
RAVO_FORWARD(IVideoWindow, put_BackgroundPalette, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, get_BackgroundPalette, (LONG * a), (a))
RAVO_FORWARD(IVideoWindow, put_Visible, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, get_Visible, (LONG * a), (a))
RAVO_FORWARD(IVideoWindow, put_Left, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, get_Left, (LONG * a), (a))
RAVO_FORWARD(IVideoWindow, put_Width, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, get_Width, (LONG * a), (a))
RAVO_FORWARD(IVideoWindow, put_Top, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, get_Top, (LONG * a), (a))
RAVO_FORWARD(IVideoWindow, put_Height, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, get_Height, (LONG * a), (a))
RAVO_FORWARD(IVideoWindow, put_Owner, (OAHWND a), (a))
RAVO_FORWARD(IVideoWindow, get_Owner, (OAHWND * a), (a))
RAVO_FORWARD(IVideoWindow, put_MessageDrain, (OAHWND a), (a))
RAVO_FORWARD(IVideoWindow, get_MessageDrain, (OAHWND * a), (a))
RAVO_FORWARD(IVideoWindow, get_BorderColor, (LONG * a), (a))
RAVO_FORWARD(IVideoWindow, put_BorderColor, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, get_FullScreenMode, (LONG * a), (a))
RAVO_FORWARD(IVideoWindow, put_FullScreenMode, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, SetWindowForeground, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, NotifyOwnerMessage, (OAHWND a, LONG b, LONG_PTR c, LONG_PTR d),
             (a, b, c, d))
RAVO_FORWARD(IVideoWindow, SetWindowPosition, (LONG a, LONG b, LONG c, LONG d), (a, b, c, d))
RAVO_FORWARD(IVideoWindow, GetWindowPosition, (LONG * a, LONG* b, LONG* c, LONG* d), (a, b, c, d))
RAVO_FORWARD(IVideoWindow, GetMinIdealImageSize, (LONG * a, LONG* b), (a, b))
RAVO_FORWARD(IVideoWindow, GetMaxIdealImageSize, (LONG * a, LONG* b), (a, b))
RAVO_FORWARD(IVideoWindow, GetRestorePosition, (LONG * a, LONG* b, LONG* c, LONG* d), (a, b, c, d))
RAVO_FORWARD(IVideoWindow, HideCursor, (LONG a), (a))
RAVO_FORWARD(IVideoWindow, IsCursorHidden, (LONG * a), (a))
