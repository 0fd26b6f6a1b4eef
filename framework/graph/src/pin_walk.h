// Walks a filter's pins one at a time.
#pragma once

#include "dshow/dshow.h"

// Calls visit(pin) for each pin that Next hands out until visit answers
// false or the enumerator ends. The pin is released after visit. Answers the
// failure of EnumPins or Reset, nullEnum for a null enumerator, else S_OK.
template <typename Visit>
HRESULT RavoWalkPins(IBaseFilter* filter, HRESULT nullEnum, Visit visit) {
    IEnumPins* pins = nullptr;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    if (!pins) return nullEnum;
    hr = pins->Reset();
    if (FAILED(hr)) {
        pins->Release();
        return hr;
    }
    for (;;) {
        IPin* pin = nullptr;
        ULONG fetched = 0;
        if (pins->Next(1, &pin, &fetched) != S_OK || fetched == 0) {
            if (pin) pin->Release();
            break;
        }
        if (!pin) continue;
        bool more = visit(pin);
        pin->Release();
        if (!more) break;
    }
    pins->Release();
    return S_OK;
}

// The filter a pin belongs to, with a reference; null when not known.
inline IBaseFilter* RavoPinFilter(IPin* pin, PIN_DIRECTION* dir = nullptr) {
    PIN_INFO info = {};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    if (dir) *dir = info.dir;
    return info.pFilter;
}
