// The pin list of the URL source filter.
#include "url_reader.h"

#include "ravobase/runtime.h"

// Keeps the filter's output pins in an array that AddPin grows by one and RemovePins empties. The
// array owns its pins, and their order gives the index that GetPin takes. Both changes raise the
// pin version, which tells pin enumerators that their view is out of date.
CVqUrlReader::CVqUrlReader(LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(NAME("CVqUrlReader"), outer, &m_csFilter, clsid, phr) {}

CVqUrlReader::~CVqUrlReader() { RemovePins(); }

CBasePin* CVqUrlReader::GetPin(int n) { return Pin(n); }

HRESULT CVqUrlReader::AddPin(IAsyncStream* stream, const CMediaType* type) {
    auto grown = static_cast<CVqUrlOutputPin**>(
        Ravo_Realloc(m_ppPins, static_cast<size_t>(m_nPins + 1) * sizeof(CVqUrlOutputPin*)));
    if (!grown) return E_OUTOFMEMORY;
    // Realloc may have moved the array, so the member is updated at once. m_nPins still has the
    // old count, and a failure below leaves just one unused slot.
    m_ppPins = grown;
    HRESULT hr = S_OK;
    CVqUrlOutputPin* pin = new (std::nothrow) CVqUrlOutputPin(this, &m_csFilter, &hr, stream);
    if (!pin) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete pin;
        return hr;
    }
    m_ppPins[m_nPins++] = pin;
    if (type) pin->SetMediaType(type);
    IncrementPinVersion();
    return S_OK;
}

void CVqUrlReader::RemovePins() {
    for (int i = 0; i < m_nPins; ++i) {
        CVqUrlOutputPin* pin = m_ppPins[i];
        // A peer must not keep a pin that goes away.
        if (IPin* peer = pin->GetConnected()) {
            peer->Disconnect();
            pin->Disconnect();
        }
        delete pin;
    }
    Ravo_Free(m_ppPins);
    m_ppPins = nullptr;
    // The count is tested before it is zeroed, so clearing an empty list does not raise the
    // version.
    if (m_nPins > 0) IncrementPinVersion();
    m_nPins = 0;
}
