// One side of a renderer rectangle (source, destination, window) read or
// changed through its Get/Set position pair, the other sides kept.
#pragma once

#include "vmr9.h"

namespace vmr_sides {

enum Side { kLeft, kTop, kWidth, kHeight };
using GetPosition = HRESULT (CVmr9::*)(LONG*, LONG*, LONG*, LONG*);
using SetPosition = HRESULT (CVmr9::*)(LONG, LONG, LONG, LONG);

// A rectangle as left, top, width, height out values.
inline HRESULT OutRect(const RECT& r, LONG* left, LONG* top, LONG* width, LONG* height) {
    if (!left || !top || !width || !height) return E_POINTER;
    *left = r.left;
    *top = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
}

inline HRESULT PutSide(CVmr9* vmr, GetPosition get, SetPosition set, Side side, LONG value) {
    LONG s[4] = {};
    const HRESULT hr = (vmr->*get)(&s[kLeft], &s[kTop], &s[kWidth], &s[kHeight]);
    if (FAILED(hr)) return hr;
    s[side] = value;
    return (vmr->*set)(s[kLeft], s[kTop], s[kWidth], s[kHeight]);
}

inline HRESULT GetSide(CVmr9* vmr, GetPosition get, Side side, LONG* value) {
    if (!value) return E_POINTER;
    LONG s[4] = {};
    const HRESULT hr = (vmr->*get)(&s[kLeft], &s[kTop], &s[kWidth], &s[kHeight]);
    if (SUCCEEDED(hr)) *value = s[side];
    return hr;
}

}  // namespace vmr_sides
