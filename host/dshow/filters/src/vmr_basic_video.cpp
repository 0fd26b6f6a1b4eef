// IBasicVideo of the video renderer: the native size, the source
// rectangle (a part of the picture) and the destination rectangle (where
// the picture is stretched to), and the presented image as a DIB.
#include <cstring>

#include "out_param.h"
#include "vmr9.h"
#include "vmr_sides.h"

using namespace vmr_sides;

namespace {
// Longest destination side DestinationFits admits; a side of exactly 16384 passes.
constexpr LONG kMaxDestination = 16384;
}  // namespace

// SourceFits and the two default rectangles call this with m_stateLock held. That mutex is not
// recursive, so GetNativeVideoSize must not take it.
bool CVmr9::NativeSize(LONG* width, LONG* height) {
    return SUCCEEDED(GetNativeVideoSize(width, height, nullptr, nullptr));
}

// Right and bottom are exclusive: in a 640 wide picture a right edge of 640 passes and 641 does
// not. While no native size is known the upper limits are skipped, so a source can be chosen
// before the pin connects.
bool CVmr9::SourceFits(const RECT& r) {
    LONG w = 0, h = 0;
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top) return false;
    return !NativeSize(&w, &h) || (r.right <= w && r.bottom <= h);
}

// Left and top may be negative, and an empty rectangle passes; a caller that needs a real area has
// to test for it first.
bool CVmr9::DestinationFits(const RECT& r) {
    return r.right >= r.left && r.bottom >= r.top && r.right - r.left <= kMaxDestination &&
           r.bottom - r.top <= kMaxDestination;
}

// The default is worked out on each call and not stored, so it follows the native size when the
// media type changes.
RECT CVmr9::SourceRect() {
    if (m_bSourceSet) return m_src;
    LONG w = 0, h = 0;
    NativeSize(&w, &h);
    return RECT{0, 0, w, h};
}

RECT CVmr9::DestinationRect() {
    if (m_bPositionSet) return m_dst;
    LONG w = 0, h = 0;
    NativeSize(&w, &h);
    return RECT{0, 0, w, h};
}

STDMETHODIMP CVmr9::get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    // Reference time counts units of 100 ns, REFTIME seconds: 400000 becomes 0.04.
    return Out<REFTIME>(pAvgTimePerFrame, m_avgTimePerFrame / 1e7);
}
STDMETHODIMP CVmr9::get_VideoWidth(LONG* pVideoWidth) {
    return GetNativeVideoSize(pVideoWidth, nullptr, nullptr, nullptr);
}
STDMETHODIMP CVmr9::get_VideoHeight(LONG* pVideoHeight) {
    return GetNativeVideoSize(nullptr, pVideoHeight, nullptr, nullptr);
}
STDMETHODIMP CVmr9::GetVideoSize(LONG* pWidth, LONG* pHeight) {
    // Both are needed here, while GetNativeVideoSize takes null for an output that is not wanted,
    // as the two getters above use it.
    if (!pWidth || !pHeight) return E_POINTER;
    return GetNativeVideoSize(pWidth, pHeight, nullptr, nullptr);
}

// ---- source rectangle

STDMETHODIMP CVmr9::SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) {
    if (Width <= 0 || Height <= 0) return E_INVALIDARG;
    const RECT r{Left, Top, Left + Width, Top + Height};
    std::lock_guard<std::mutex> lock(m_stateLock);
    // The rectangle is judged as a whole: with a 640 wide picture, Left 10 and Width 640 end at
    // 650 and are refused, so the width has to shrink before the left edge moves. A refusal leaves
    // the old rectangle in force.
    if (!SourceFits(r)) return E_INVALIDARG;
    m_src = r;
    m_bSourceSet = true;
    // Comes after both fields are stored, since with a compositor the picture is composed within
    // this call.
    Invalidate();
    return S_OK;
}

STDMETHODIMP CVmr9::GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return OutRect(SourceRect(), pLeft, pTop, pWidth, pHeight);
}

STDMETHODIMP CVmr9::SetDefaultSourcePosition() {
    std::lock_guard<std::mutex> lock(m_stateLock);
    // m_src keeps its old value, which SourceRect ignores while the flag is off.
    m_bSourceSet = false;
    Invalidate();
    return S_OK;
}

STDMETHODIMP CVmr9::IsUsingDefaultSource() {
    std::lock_guard<std::mutex> lock(m_stateLock);
    // S_FALSE is a success code too, so callers have to compare with S_OK; SUCCEEDED holds for
    // both answers.
    return m_bSourceSet ? S_FALSE : S_OK;
}

// ---- destination rectangle

STDMETHODIMP CVmr9::SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
    // DestinationFits would let a zero width or height through, so empty rectangles are stopped
    // here.
    if (Width <= 0 || Height <= 0) return E_INVALIDARG;
    const RECT r{Left, Top, Left + Width, Top + Height};
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (!DestinationFits(r)) return E_INVALIDARG;
    m_dst = r;
    m_bPositionSet = true;
    Invalidate();
    return S_OK;
}

STDMETHODIMP CVmr9::GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return OutRect(DestinationRect(), pLeft, pTop, pWidth, pHeight);
}

STDMETHODIMP CVmr9::SetDefaultDestinationPosition() {
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_bPositionSet = false;
    m_dst = RECT{};
    Invalidate();
    return S_OK;
}

STDMETHODIMP CVmr9::IsUsingDefaultDestination() {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_bPositionSet ? S_FALSE : S_OK;
}

// ---- single sides

STDMETHODIMP CVmr9::put_SourceLeft(LONG v) {
    // No lock is taken in these single-side methods: the getter and setter handed over each lock
    // m_stateLock themselves, and holding it here would deadlock.
    return PutSide(this, &CVmr9::GetSourcePosition, &CVmr9::SetSourcePosition, kLeft, v);
}
STDMETHODIMP CVmr9::get_SourceLeft(LONG* p) {
    return GetSide(this, &CVmr9::GetSourcePosition, kLeft, p);
}
STDMETHODIMP CVmr9::put_SourceWidth(LONG v) {
    return PutSide(this, &CVmr9::GetSourcePosition, &CVmr9::SetSourcePosition, kWidth, v);
}
STDMETHODIMP CVmr9::get_SourceWidth(LONG* p) {
    return GetSide(this, &CVmr9::GetSourcePosition, kWidth, p);
}
STDMETHODIMP CVmr9::put_SourceTop(LONG v) {
    return PutSide(this, &CVmr9::GetSourcePosition, &CVmr9::SetSourcePosition, kTop, v);
}
STDMETHODIMP CVmr9::get_SourceTop(LONG* p) {
    return GetSide(this, &CVmr9::GetSourcePosition, kTop, p);
}
STDMETHODIMP CVmr9::put_SourceHeight(LONG v) {
    return PutSide(this, &CVmr9::GetSourcePosition, &CVmr9::SetSourcePosition, kHeight, v);
}
STDMETHODIMP CVmr9::get_SourceHeight(LONG* p) {
    return GetSide(this, &CVmr9::GetSourcePosition, kHeight, p);
}
// The setter turns m_bPositionSet on, so once it has accepted a change to one side the destination
// no longer follows the native size.
STDMETHODIMP CVmr9::put_DestinationLeft(LONG v) {
    return PutSide(this, &CVmr9::GetDestinationPosition, &CVmr9::SetDestinationPosition, kLeft, v);
}
STDMETHODIMP CVmr9::get_DestinationLeft(LONG* p) {
    return GetSide(this, &CVmr9::GetDestinationPosition, kLeft, p);
}
STDMETHODIMP CVmr9::put_DestinationWidth(LONG v) {
    return PutSide(this, &CVmr9::GetDestinationPosition, &CVmr9::SetDestinationPosition, kWidth, v);
}
STDMETHODIMP CVmr9::get_DestinationWidth(LONG* p) {
    return GetSide(this, &CVmr9::GetDestinationPosition, kWidth, p);
}
STDMETHODIMP CVmr9::put_DestinationTop(LONG v) {
    return PutSide(this, &CVmr9::GetDestinationPosition, &CVmr9::SetDestinationPosition, kTop, v);
}
STDMETHODIMP CVmr9::get_DestinationTop(LONG* p) {
    return GetSide(this, &CVmr9::GetDestinationPosition, kTop, p);
}
STDMETHODIMP CVmr9::put_DestinationHeight(LONG v) {
    return PutSide(this, &CVmr9::GetDestinationPosition, &CVmr9::SetDestinationPosition, kHeight,
                   v);
}
STDMETHODIMP CVmr9::get_DestinationHeight(LONG* p) {
    return GetSide(this, &CVmr9::GetDestinationPosition, kHeight, p);
}

// ---- the presented image

STDMETHODIMP CVmr9::GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) {
    CheckPointer(pBufferSize, E_POINTER);
    std::lock_guard<std::mutex> lock(m_stateLock);
    // Brings m_result up to date first, so the size and the pixels below belong to the same
    // picture.
    if (!EnsureResult()) return E_FAIL;
    const size_t need = DibSize(m_result);
    // A null image pointer asks for the size alone. The lock is released before the caller comes
    // back with a buffer, so the second call measures the picture again.
    if (!pDIBImage) {
        *pBufferSize = static_cast<LONG>(need);
        return S_OK;
    }
    // The sign is tested before the cast, which would turn a negative size into a huge one. A 640
    // x 480 picture needs 40 + 1228800 = 1228840 bytes.
    if (*pBufferSize < 0 || static_cast<size_t>(*pBufferSize) < need) return E_OUTOFMEMORY;
    // WriteDib has no notion of the buffer's length and relies on the test above.
    WriteDib(m_result, reinterpret_cast<BYTE*>(pDIBImage));
    return S_OK;
}
