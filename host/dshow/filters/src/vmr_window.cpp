// IVideoWindow of the windowless video renderer. There is no window of its
// own: the members keep what they are given (the application places the
// video with the windowless control), and answering the interface marks
// the filter as the graph's video renderer.
#include "com/com.h"
#include "out_param.h"
#include "vmr9.h"
#include "vmr_sides.h"

using namespace vmr_sides;

namespace {
// The largest width or height SetWindowPosition takes; Left and Top are not held to it.
constexpr LONG kMaxSide = 16384;
// Automation booleans are -1 for true and 0 for false, so a C-style TRUE of 1 does not pass.
bool IsBool(LONG v) { return v == -1 || v == 0; }
}  // namespace

// The rectangle as the interface reports it. It takes no lock itself: GetWindowPosition calls it
// with m_stateLock held, and a std::mutex cannot be locked twice by one thread, so neither this
// nor NativeSize may lock m_stateLock.
RECT CVmr9::WindowRect() {
    // The width alone tells whether a size was set. With a stored rectangle of 10,20,10,20 and a
    // native size of 640x480 the answer is 10,20,650,500: the stored origin is kept and only the
    // size is filled in.
    if (m_window.rect.right > m_window.rect.left) return m_window.rect;
    LONG w = 0, h = 0;
    NativeSize(&w, &h);
    return RECT{m_window.rect.left, m_window.rect.top, m_window.rect.left + w,
                m_window.rect.top + h};
}

STDMETHODIMP CVmr9::put_Caption(BSTR strCaption) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    // The text is copied up to its first zero character, so the caller keeps its BSTR; a null one
    // clears the caption.
    m_window.caption = strCaption ? std::u16string(strCaption) : std::u16string();
    return S_OK;
}

STDMETHODIMP CVmr9::get_Caption(BSTR* strCaption) {
    CheckPointer(strCaption, E_POINTER);
    // The lock covers the allocation too, because the string is copied straight out of
    // m_window.caption.
    std::lock_guard<std::mutex> lock(m_stateLock);
    *strCaption =
        SysAllocStringLen(m_window.caption.c_str(), static_cast<UINT>(m_window.caption.size()));
    // The caller owns the returned string and frees it with SysFreeString. An empty caption still
    // yields an allocated string, so null here means that memory ran out.
    return *strCaption ? S_OK : E_OUTOFMEMORY;
}

// The plain properties share one pair of helpers: a member pointer picks the WindowState field,
// and the last argument of PutWindowValue says whether the value is acceptable. Styles pass true,
// so no bit pattern is ruled out here.
STDMETHODIMP CVmr9::put_WindowStyle(LONG v) { return PutWindowValue(&WindowState::style, v, true); }
STDMETHODIMP CVmr9::get_WindowStyle(LONG* p) { return GetWindowValue(&WindowState::style, p); }
STDMETHODIMP CVmr9::put_WindowStyleEx(LONG v) {
    return PutWindowValue(&WindowState::styleEx, v, true);
}
STDMETHODIMP CVmr9::get_WindowStyleEx(LONG* p) { return GetWindowValue(&WindowState::styleEx, p); }
STDMETHODIMP CVmr9::put_AutoShow(LONG v) {
    return PutWindowValue(&WindowState::autoShow, v, IsBool(v));
}
STDMETHODIMP CVmr9::get_AutoShow(LONG* p) { return GetWindowValue(&WindowState::autoShow, p); }
STDMETHODIMP CVmr9::put_WindowState(LONG v) {
    return PutWindowValue(&WindowState::state, v, v >= 0 && v <= 11);  // SW_HIDE..SW_FORCEMINIMIZE
}
STDMETHODIMP CVmr9::get_WindowState(LONG* p) { return GetWindowValue(&WindowState::state, p); }
STDMETHODIMP CVmr9::put_BackgroundPalette(LONG v) {
    return PutWindowValue(&WindowState::backgroundPalette, v, IsBool(v));
}
STDMETHODIMP CVmr9::get_BackgroundPalette(LONG* p) {
    return GetWindowValue(&WindowState::backgroundPalette, p);
}
STDMETHODIMP CVmr9::put_Visible(LONG v) {
    return PutWindowValue(&WindowState::visible, v, IsBool(v));
}
STDMETHODIMP CVmr9::get_Visible(LONG* p) { return GetWindowValue(&WindowState::visible, p); }
STDMETHODIMP CVmr9::HideCursor(LONG v) {
    return PutWindowValue(&WindowState::cursorHidden, v, IsBool(v));
}
STDMETHODIMP CVmr9::IsCursorHidden(LONG* p) {
    return GetWindowValue(&WindowState::cursorHidden, p);
}

STDMETHODIMP CVmr9::put_Owner(OAHWND Owner) {
    return PutWindowValue(&WindowState::owner, Owner, true);
}
STDMETHODIMP CVmr9::get_Owner(OAHWND* Owner) { return GetWindowValue(&WindowState::owner, Owner); }
STDMETHODIMP CVmr9::put_MessageDrain(OAHWND Drain) {
    return PutWindowValue(&WindowState::drain, Drain, true);
}
STDMETHODIMP CVmr9::get_MessageDrain(OAHWND* Drain) {
    return GetWindowValue(&WindowState::drain, Drain);
}

// The colour lives in m_border rather than in m_window, so this reads it under the lock itself
// instead of using GetWindowValue.
STDMETHODIMP CVmr9::get_BorderColor(LONG* Color) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return Out<LONG>(Color, static_cast<LONG>(m_border));
}
// Goes through SetBorderColor so that both ways of setting the colour share one path. No lock is
// taken at this level.
STDMETHODIMP CVmr9::put_BorderColor(LONG Color) {
    return SetBorderColor(static_cast<RAVO_COLORREF>(Color));
}

// No display of its own to take over.
STDMETHODIMP CVmr9::get_FullScreenMode(LONG* FullScreenMode) {
    return Out<LONG>(FullScreenMode, kOaFalse);
}
STDMETHODIMP CVmr9::put_FullScreenMode(LONG FullScreenMode) {
    // Asking to leave full screen succeeds since that is the constant state; any other value is
    // refused.
    return FullScreenMode == kOaFalse ? S_OK : E_NOTIMPL;
}
STDMETHODIMP CVmr9::SetWindowForeground(LONG Focus) { return IsBool(Focus) ? S_OK : E_INVALIDARG; }

// ---- position: the native size at the origin until one is set

STDMETHODIMP CVmr9::SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
    // Checked before the lock and before anything is stored, so a refused call leaves the old
    // rectangle. Zero is accepted, and a zero width makes WindowRect report the native size again.
    if (Width < 0 || Height < 0 || Width > kMaxSide || Height > kMaxSide) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_stateLock);
    // Kept as edges, while the interface speaks of sizes: 10, 20, 640, 480 becomes 10,20,650,500,
    // and OutRect turns it back.
    m_window.rect = RECT{Left, Top, Left + Width, Top + Height};
    return S_OK;
}

STDMETHODIMP CVmr9::GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    // OutRect refuses the call with E_POINTER if one of the four pointers is null, and then writes
    // none of them.
    return OutRect(WindowRect(), pLeft, pTop, pWidth, pHeight);
}

STDMETHODIMP CVmr9::GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    // Forwards without locking, because GetWindowPosition takes m_stateLock itself. The restore
    // position is the same rectangle as the current one.
    return GetWindowPosition(pLeft, pTop, pWidth, pHeight);
}

// The side setters read all four values, replace one and store all four. Get and Set each lock
// m_stateLock, so it must not be held here. With no size set and a native 640x480, put_Left(10)
// stores 10,0,650,480, and the native size becomes a set one.
STDMETHODIMP CVmr9::put_Left(LONG v) {
    return PutSide(this, &CVmr9::GetWindowPosition, &CVmr9::SetWindowPosition, kLeft, v);
}
STDMETHODIMP CVmr9::get_Left(LONG* p) { return GetSide(this, &CVmr9::GetWindowPosition, kLeft, p); }
STDMETHODIMP CVmr9::put_Top(LONG v) {
    return PutSide(this, &CVmr9::GetWindowPosition, &CVmr9::SetWindowPosition, kTop, v);
}
STDMETHODIMP CVmr9::get_Top(LONG* p) { return GetSide(this, &CVmr9::GetWindowPosition, kTop, p); }
// The range check is the one in SetWindowPosition, so a negative width or one above kMaxSide fails
// with E_INVALIDARG and changes nothing.
STDMETHODIMP CVmr9::put_Width(LONG v) {
    return PutSide(this, &CVmr9::GetWindowPosition, &CVmr9::SetWindowPosition, kWidth, v);
}
STDMETHODIMP CVmr9::get_Width(LONG* p) {
    return GetSide(this, &CVmr9::GetWindowPosition, kWidth, p);
}
STDMETHODIMP CVmr9::put_Height(LONG v) {
    return PutSide(this, &CVmr9::GetWindowPosition, &CVmr9::SetWindowPosition, kHeight, v);
}
STDMETHODIMP CVmr9::get_Height(LONG* p) {
    return GetSide(this, &CVmr9::GetWindowPosition, kHeight, p);
}

STDMETHODIMP CVmr9::GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) {
    // Both pointers are required here, before the windowless control's method is asked.
    if (!pWidth || !pHeight) return E_POINTER;
    return GetMinIdealVideoSize(pWidth, pHeight);
}
STDMETHODIMP CVmr9::GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) {
    if (!pWidth || !pHeight) return E_POINTER;
    return GetMaxIdealVideoSize(pWidth, pHeight);
}
