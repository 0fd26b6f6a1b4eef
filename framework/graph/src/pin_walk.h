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

// Calls visit(up, peer) with the filter upstream of each connected input pin
// and the output pin it connects through, until visit answers false; both are
// released after visit. Answers as RavoWalkPins does.
template <typename Visit>
HRESULT RavoWalkUpstream(IBaseFilter* filter, HRESULT nullEnum, Visit visit) {
    return RavoWalkPins(filter, nullEnum, [&](IPin* pin) {
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_INPUT) return true;
        IPin* peer = nullptr;
        if (FAILED(pin->ConnectedTo(&peer)) || !peer) return true;
        IBaseFilter* up = RavoPinFilter(peer);
        bool more = true;
        if (up) {
            more = visit(up, peer);
            up->Release();
        }
        peer->Release();
        return more;
    });
}
