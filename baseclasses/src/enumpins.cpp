// CEnumPins and CEnumMediaTypes.
#include "baseclasses/amfilter.h"

// Walks a filter's pins and a pin's media types for COM callers, with one enumerator class for
// each. Both start with one reference for their creator, hold a reference on the object they walk
// and remember its version number, so that a later change can be noticed. They answer a change
// differently: the pin enumerator's Next starts over and leaves out pins it has already handed
// out, while the media type enumerator's Next fails and needs a Reset. Clone copies position and
// version, and for pins the cache too, so the copy goes on from the same place.
CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins)
    : m_Position(0), m_PinCount(0), m_pFilter(pFilter), m_Version(0), m_cRef(Ravo_CreateAtomic()) {
    Ravo_SetAtomic(m_cRef, 1);
    if (pEnumPins) {
        m_Position = pEnumPins->m_Position;
        m_PinCount = pEnumPins->m_PinCount;
        m_Version = pEnumPins->m_Version;
        m_PinCache.AddTail(&pEnumPins->m_PinCache);
    } else {
        m_PinCount = pFilter->GetPinCount();
        m_Version = pFilter->GetPinVersion();
    }
    m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() {
    m_pFilter->Release();
    Ravo_DeleteAtomic(m_cRef);
}

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumPins || riid == IID_IUnknown)
        return GetInterface(static_cast<IEnumPins*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() {
    return static_cast<ULONG>(Ravo_AtomicIncrement(m_cRef));
}

STDMETHODIMP_(ULONG) CEnumPins::Release() {
    LONG n = Ravo_AtomicDecrement(m_cRef);
    if (n == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(n);
}

// Takes over the filter's current pin list but leaves m_PinCache filled, unlike Reset, so that
// Next can tell old pins from new ones.
void CEnumPins::Refresh() {
    m_Version = m_pFilter->GetPinVersion();
    m_PinCount = m_pFilter->GetPinCount();
    m_Position = 0;
}

// Collects up to cPins pins, with a reference on each for the caller, and returns S_FALSE when the
// list runs out first. Suppose A and B were handed out and the filter then adds C: the refresh
// sets the position to 0, A and B are found in the cache and passed over, and C is returned.
STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    CheckPointer(ppPins, E_POINTER);
    // Without pcFetched the caller could not learn the length of a short result, so only a request
    // for at most one pin is accepted then.
    if (pcFetched)
        *pcFetched = 0;
    else if (cPins > 1)
        return E_INVALIDARG;
    // After a pin change start again; the cache keeps pins already handed out.
    if (AreWeOutOfSync()) Refresh();
    ULONG cFetched = 0;
    while (cFetched < cPins && m_PinCount > m_Position) {
        // The position moves on for a cached pin as well, so the loop ends even when no pin is
        // new.
        CBasePin* pPin = m_pFilter->GetPin(m_Position++);
        if (!pPin) {
            // The filter lost a pin under us: give back what was taken.
            while (cFetched > 0) ppPins[--cFetched]->Release();
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        if (!m_PinCache.Find(pPin)) {
            ppPins[cFetched++] = pPin;
            pPin->AddRef();
            m_PinCache.AddTail(pPin);
        }
    }
    if (pcFetched) *pcFetched = cFetched;
    return cPins == cFetched ? S_OK : S_FALSE;
}

// Moves by places in the list, whether or not the pins there are in the cache. With 5 pins and
// position 3, Skip(2) moves to 5, while Skip(3) returns S_FALSE and stays at 3.
STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG left = static_cast<ULONG>(m_PinCount - m_Position);
    if (cPins > left) return S_FALSE;
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
    m_Version = m_pFilter->GetPinVersion();
    m_PinCount = m_pFilter->GetPinCount();
    m_Position = 0;
    // Forgets the pins handed out, so Next can return them again.
    m_PinCache.RemoveAll();
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    CEnumPins* pEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
    // The constructor cannot report a cache copy that fell short, so the counts are compared here.
    // A clone with a shorter cache could hand out a pin twice.
    if (!pEnum || !pEnum->IsValid() || pEnum->m_PinCache.GetCount() != m_PinCache.GetCount()) {
        delete pEnum;
        return E_OUTOFMEMORY;
    }
    *ppEnum = pEnum;
    return S_OK;
}

// A clone takes the source's version and not the pin's current one, so both fall out of step at
// the same change.
CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes)
    : m_Position(0), m_pPin(pPin), m_Version(0), m_cRef(Ravo_CreateAtomic()) {
    Ravo_SetAtomic(m_cRef, 1);
    if (pEnumMediaTypes) {
        m_Position = pEnumMediaTypes->m_Position;
        m_Version = pEnumMediaTypes->m_Version;
    } else {
        m_Version = pPin->GetMediaTypeVersion();
    }
    m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() {
    m_pPin->Release();
    Ravo_DeleteAtomic(m_cRef);
}

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown)
        return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() {
    return static_cast<ULONG>(Ravo_AtomicIncrement(m_cRef));
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
    LONG n = Ravo_AtomicDecrement(m_cRef);
    if (n == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(n);
}

BOOL CEnumMediaTypes::AreWeOutOfSync() { return m_pPin->GetMediaTypeVersion() != m_Version; }

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                   ULONG* pcFetched) {
    CheckPointer(ppMediaTypes, E_POINTER);
    if (pcFetched)
        *pcFetched = 0;
    else if (cMediaTypes > 1)
        return E_INVALIDARG;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG cFetched = 0;
    while (cMediaTypes) {
        CMediaType cmt;
        // The number of types is not known beforehand; a result other than S_OK marks the end of
        // the list.
        if (m_pPin->GetMediaType(static_cast<int>(m_Position++), &cmt) != S_OK) break;
        auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (!pmt) break;
        // The format block and pUnk pass to the caller.
        *pmt = cmt;
        // cmt is destroyed at the end of each pass. Without these resets it would free the format
        // block and release the pUnk that the caller now owns through pmt.
        cmt.pbFormat = nullptr;
        cmt.cbFormat = 0;
        cmt.pUnk = nullptr;
        ppMediaTypes[cFetched++] = pmt;
        cMediaTypes--;
    }
    if (pcFetched) *pcFetched = cFetched;
    return cMediaTypes == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (cMediaTypes == 0) return S_OK;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    m_Position += cMediaTypes;
    CMediaType cmt;
    // Asking for the last skipped index shows whether the skip stayed inside the list: from
    // position 2, Skip(3) moves to 5 and asks for index 4.
    return m_pPin->GetMediaType(static_cast<int>(m_Position - 1), &cmt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Position = 0;
    m_Version = m_pPin->GetMediaTypeVersion();
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    CEnumMediaTypes* pEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    if (!pEnum || !pEnum->IsValid()) {
        delete pEnum;
        return E_OUTOFMEMORY;
    }
    *ppEnum = pEnum;
    return S_OK;
}
