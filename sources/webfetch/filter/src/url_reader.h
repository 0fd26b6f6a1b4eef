// The base of the URL source filter: a filter with a growing list of reader pins.
#pragma once

#include "baseclasses/amfilter.h"
#include "url_output_pin.h"

class CVqUrlReader : public CBaseFilter {
public:
    CVqUrlReader(LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr);
    ~CVqUrlReader() override;

    int GetPinCount() override { return m_ppPins ? m_nPins : 0; }
    CBasePin* GetPin(int n) override;

    HRESULT AddPin(IAsyncStream* stream, const CMediaType* type);
    void RemovePins();

protected:
    CVqUrlOutputPin* Pin(int n) const { return n >= 0 && n < m_nPins ? m_ppPins[n] : nullptr; }

    CCritSec m_csFilter;  // the filter lock, also every pin's lock
    int m_nPins = 0;
    CVqUrlOutputPin** m_ppPins = nullptr;
};
