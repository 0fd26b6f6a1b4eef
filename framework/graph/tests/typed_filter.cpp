/*
 * Implements filters that negotiate connections by media type but process no samples. A filter
 * creates and owns its pins, and the pins forward their reference counting to it, so holding a pin
 * keeps the whole filter alive. An output starts a connection by offering the type built from its
 * spec; the input checks it, and both ends then store a counted peer and their own format block.
 * Because each end holds the other, both must be disconnected before the filters can go away.
 */
#include "typed_filter.h"

#include <algorithm>
#include <cstring>

#include "list_enum.h"
#include "ravobase/ravobase.h"

// Counts filters only; pins live and die with their filter and are not counted separately.
std::atomic<int> TypedFilter::liveObjects{0};

namespace {

// Overwrites mt without freeing what it held, so pass a structure that owns no format block. The
// block allocated here belongs to the caller.
void FillType(AM_MEDIA_TYPE* mt, const TypedPinSpec& spec) {
    *mt = {};
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = spec.subtype;
    mt->bFixedSizeSamples = TRUE;
    mt->lSampleSize = 4096;
    mt->formattype = spec.formattype;
    // An empty format leaves cbFormat at 0 and pbFormat null from the reset above.
    if (!spec.format.empty()) {
        mt->cbFormat = static_cast<ULONG>(spec.format.size());
        mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(spec.format.size()));
        std::memcpy(mt->pbFormat, spec.format.data(), spec.format.size());
    }
}

// Deep copy: the format block is duplicated so both sides can free their own. The target's
// previous block is not freed.
void CopyType(AM_MEDIA_TYPE* to, const AM_MEDIA_TYPE& from) {
    *to = from;
    if (from.cbFormat && from.pbFormat) {
        to->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(from.cbFormat));
        std::memcpy(to->pbFormat, from.pbFormat, from.cbFormat);
    } else {
        to->pbFormat = nullptr;
    }
}

// Zeroing after the free makes a second call harmless, which the pin destructor relies on after
// Disconnect.
void ClearType(AM_MEDIA_TYPE* mt) {
    if (mt->pbFormat) CoTaskMemFree(mt->pbFormat);
    *mt = {};
}

}  // namespace

TypedPin::~TypedPin() {
    // A pin destroyed while still connected gives back the reference it took on its peer.
    if (m_peer) m_peer->Release();
    ClearType(&m_type);
}

STDMETHODIMP TypedPin::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The pin has no count of its own. A separate count could let a pin pointer outlive the filter
// that deletes it.
STDMETHODIMP_(ULONG) TypedPin::AddRef() { return m_filter->AddRef(); }
STDMETHODIMP_(ULONG) TypedPin::Release() { return m_filter->Release(); }

AM_MEDIA_TYPE* TypedPin::OfferedType() const {
    // The structure and its block both come from CoTaskMemAlloc, the allocator that
    // DeleteMediaType frees with.
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    FillType(mt, m_spec);
    return mt;
}

// Compares major type and subtype only; format blocks are ignored, and a null type gives S_FALSE.
STDMETHODIMP TypedPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    return pmt && pmt->majortype == MEDIATYPE_Video && pmt->subtype == m_spec.subtype ? S_OK
                                                                                      : S_FALSE;
}

// Output side of a connection. The caller's pmt only acts as a check: what is offered and stored
// is the type from this pin's spec. State is changed only after the other pin has accepted.
STDMETHODIMP TypedPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (!pReceivePin) return E_POINTER;
    if (m_peer) return VFW_E_ALREADY_CONNECTED;
    if (m_spec.dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    AM_MEDIA_TYPE offered;
    FillType(&offered, m_spec);
    if (pmt && QueryAccept(pmt) != S_OK) {
        ClearType(&offered);
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT hr = pReceivePin->ReceiveConnection(this, &offered);
    if (FAILED(hr)) {
        ClearType(&offered);
        return hr;
    }
    // A shallow copy that hands the format block over to m_type, which is why offered is not
    // cleared on this path.
    m_type = offered;
    m_peer = pReceivePin;
    m_peer->AddRef();
    return S_OK;
}

// Input side, called from the other pin's Connect. Each refusal comes before anything is stored,
// so a failed attempt leaves the pin unconnected.
STDMETHODIMP TypedPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (!pConnector || !pmt) return E_POINTER;
    if (m_spec.dir != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    if (m_peer) return VFW_E_ALREADY_CONNECTED;
    if (QueryAccept(pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    // The connector keeps its own block, so this end needs a duplicate.
    CopyType(&m_type, *pmt);
    m_peer = pConnector;
    m_peer->AddRef();
    return S_OK;
}

// Undoes this end only; the peer keeps its pointer and type until its own Disconnect is called.
STDMETHODIMP TypedPin::Disconnect() {
    if (!m_peer) return S_FALSE;
    m_peer->Release();
    m_peer = nullptr;
    ClearType(&m_type);
    return S_OK;
}

STDMETHODIMP TypedPin::ConnectedTo(IPin** pPin) {
    *pPin = m_peer;
    if (!m_peer) return VFW_E_NOT_CONNECTED;
    // The returned pointer carries a reference that the caller must release.
    m_peer->AddRef();
    return S_OK;
}

// Gives the caller its own copy of the format block to free; when unconnected, the structure is
// zeroed so there is nothing to free.
STDMETHODIMP TypedPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!m_peer) {
        *pmt = {};
        return VFW_E_NOT_CONNECTED;
    }
    CopyType(pmt, m_type);
    return S_OK;
}

STDMETHODIMP TypedPin::QueryPinInfo(PIN_INFO* pInfo) {
    *pInfo = {};
    pInfo->pFilter = m_filter;
    // The reference for pInfo->pFilter passes to the caller.
    m_filter->AddRef();
    pInfo->dir = m_spec.dir;
    std::copy_n(m_spec.name.c_str(), std::min<size_t>(m_spec.name.size() + 1, MAX_PIN_NAME),
                pInfo->achName);
    return S_OK;
}

STDMETHODIMP TypedPin::QueryDirection(PIN_DIRECTION* pPinDir) {
    *pPinDir = m_spec.dir;
    return S_OK;
}

STDMETHODIMP TypedPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (enumFails) return E_NOTIMPL;
    // An input still succeeds, but with an empty enumerator.
    size_t count = m_spec.dir == PINDIR_OUTPUT ? 1 : 0;
    *ppEnum = new ListEnum<IEnumMediaTypes, AM_MEDIA_TYPE*>(
        count, [this](size_t) { return OfferedType(); });
    return S_OK;
}

TypedFilter* TypedFilter::Create(REFCLSID clsid, std::vector<TypedPinSpec> pins,
                                 const char* extension) {
    TypedFilter* f = new TypedFilter(clsid, extension);
    // Pins need the filter's address, so they are added after construction, in the order given.
    for (const TypedPinSpec& spec : pins) f->m_pins.push_back(new TypedPin(f, spec));
    return f;
}

TypedFilter::TypedFilter(REFCLSID clsid, const char* extension)
    : m_clsid(clsid), m_extension(extension ? extension : "") {
    liveObjects++;
}

TypedFilter::~TypedFilter() {
    // Deleting a connected pin also releases its peer, which may in turn destroy the filter on the
    // other end.
    for (TypedPin* pin : m_pins) delete pin;
    liveObjects--;
}

STDMETHODIMP_(ULONG) TypedFilter::Release() {
    // The count is kept in a local because m_ref is gone once the object is deleted.
    ULONG n = --m_ref;
    if (!n) delete this;
    return n;
}

STDMETHODIMP TypedFilter::QueryInterface(REFIID riid, void** ppv) {
    // Both bases derive from IUnknown. Going through IBaseFilter picks one of them, so IUnknown
    // queries yield the same pointer each time, as COM identity requires.
    if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter ||
        riid == IID_IPersist) {
        *ppv = static_cast<IBaseFilter*>(this);
    } else if (riid == IID_IFileSourceFilter && !m_extension.empty()) {
        *ppv = static_cast<IFileSourceFilter*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP TypedFilter::GetClassID(CLSID* pClassID) {
    *pClassID = m_clsid;
    return S_OK;
}

STDMETHODIMP TypedFilter::EnumPins(IEnumPins** ppEnum) {
    *ppEnum = new ListEnum<IEnumPins, IPin*>(m_pins.size(), [this](size_t i) -> IPin* {
        m_pins[i]->AddRef();
        return m_pins[i];
    });
    return S_OK;
}

STDMETHODIMP TypedFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    *pInfo = {};
    std::copy_n(m_name.c_str(), std::min<size_t>(m_name.size() + 1, MAX_FILTER_NAME),
                pInfo->achName);
    pInfo->pGraph = m_graph;
    if (m_graph) m_graph->AddRef();
    return S_OK;
}

// No reference is taken on the graph: the graph holds its filters, so a counted pointer back would
// form a cycle. A null graph means the filter has left.
STDMETHODIMP TypedFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    m_graph = pGraph;
    m_name = pName ? pName : u"";
    return S_OK;
}

STDMETHODIMP TypedFilter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
    std::u16string file(pszFileName);
    std::u16string ext(m_extension.begin(), m_extension.end());
    // Case-sensitive suffix test. On a mismatch, loaded keeps its earlier value.
    if (file.size() < ext.size() || file.compare(file.size() - ext.size(), ext.size(), ext) != 0)
        return VFW_E_UNKNOWN_FILE_TYPE;
    loaded = file;
    return S_OK;
}
