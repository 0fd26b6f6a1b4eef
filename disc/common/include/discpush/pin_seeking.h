// The seeking part of a disc source's output pin: the positions and the
// duration the filter keeps on each pin, read and set under the pin's
// seeking lock. Subclasses turn position requests into the filter's seeks.
#pragma once

#include "baseclasses/seeking.h"

class CDiscPinSeeking : public CSourceSeeking {
public:
    CDiscPinSeeking(CObjectName name, LPUNKNOWN outer, HRESULT* phr, CCritSec* lock)
        : CSourceSeeking(name, outer, phr, lock) {}
    void SetDuration(REFERENCE_TIME duration);
    void SetSegment(REFERENCE_TIME start, REFERENCE_TIME stop);
    REFERENCE_TIME Start();
    REFERENCE_TIME Stop();
    REFERENCE_TIME Duration();

protected:
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }
};
