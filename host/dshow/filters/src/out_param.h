// Writes an interface method's out value, E_POINTER for a null pointer.
#pragma once

#include "dshow/dshow.h"

template <class T>
HRESULT Out(T* p, T value) {
    if (!p) return E_POINTER;
    *p = value;
    return S_OK;
}
