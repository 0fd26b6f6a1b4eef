#include "typed_filter.h"

#include <algorithm>
#include <cstring>

#include "ravobase/ravobase.h"

std::atomic<int> TypedFilter::liveObjects{0};

namespace {

void FillType(AM_MEDIA_TYPE* mt, const TypedPinSpec& spec) {
    *mt = {};
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = spec.subtype;
    mt->bFixedSizeSamples = TRUE;
    mt->lSampleSize = 4096;
    mt->formattype = spec.formattype;
    if (!spec.format.empty()) {
        mt->cbFormat = static_cast<ULONG>(spec.format.size());
        mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(spec.format.size()));
        std::memcpy(mt->pbFormat, spec.format.data(), spec.format.size());
    }
}

void CopyType(AM_MEDIA_TYPE* to, const AM_MEDIA_TYPE& from) {
    *to = from;
    if (from.cbFormat && from.pbFormat) {
        to->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(from.cbFormat));
        std::memcpy(to->pbFormat, from.pbFormat, from.cbFormat);
    } else {
        to->pbFormat = nullptr;
    }
}

void ClearType(AM_MEDIA_TYPE* mt) {
    if (mt->pbFormat)
        CoTaskMemFree(mt->pbFormat);
    *mt = {};
}

template <class Itf, class Item>
class ListEnum final : public Itf {
public:
    using Make = std::function<Item(size_t)>;
    ListEnum(size_t count, Make make) : m_count(count), m_make(std::move(make)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = this;
        AddRef();
        (void)riid;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --m_ref;
        if (!n)
            delete this;
        return n;
    }
    STDMETHODIMP Next(ULONG count, Item* items, ULONG* fetched) override {
        ULONG n = 0;
        while (n < count && m_pos < m_count)
            items[n++] = m_make(m_pos++);
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        m_pos = std::min(m_count, m_pos + count);
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Itf**) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> m_ref{1};
    size_t m_count;
    size_t m_pos = 0;
    Make m_make;
};

}  // namespace

TypedPin::~TypedPin() {
    if (m_peer)
        m_peer->Release();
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

STDMETHODIMP_(ULONG) TypedPin::AddRef() { return m_filter->AddRef(); }
STDMETHODIMP_(ULONG) TypedPin::Release() { return m_filter->Release(); }

AM_MEDIA_TYPE* TypedPin::OfferedType() const {
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    FillType(mt, m_spec);
    return mt;
}

STDMETHODIMP TypedPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    return pmt && pmt->majortype == MEDIATYPE_Video && pmt->subtype == m_spec.subtype ? S_OK : S_FALSE;
}

STDMETHODIMP TypedPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (!pReceivePin)
        return E_POINTER;
    if (m_peer)
        return VFW_E_ALREADY_CONNECTED;
    if (m_spec.dir != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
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
    m_type = offered;
    m_peer = pReceivePin;
    m_peer->AddRef();
    return S_OK;
}

STDMETHODIMP TypedPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (!pConnector || !pmt)
        return E_POINTER;
    if (m_spec.dir != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    if (m_peer)
        return VFW_E_ALREADY_CONNECTED;
    if (QueryAccept(pmt) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    CopyType(&m_type, *pmt);
    m_peer = pConnector;
    m_peer->AddRef();
    return S_OK;
}

STDMETHODIMP TypedPin::Disconnect() {
    if (!m_peer)
        return S_FALSE;
    m_peer->Release();
    m_peer = nullptr;
    ClearType(&m_type);
    return S_OK;
}

STDMETHODIMP TypedPin::ConnectedTo(IPin** pPin) {
    *pPin = m_peer;
    if (!m_peer)
        return VFW_E_NOT_CONNECTED;
    m_peer->AddRef();
    return S_OK;
}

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
    m_filter->AddRef();
    pInfo->dir = m_spec.dir;
    std::copy_n(m_spec.name.c_str(), std::min<size_t>(m_spec.name.size() + 1, MAX_PIN_NAME), pInfo->achName);
    return S_OK;
}

STDMETHODIMP TypedPin::QueryDirection(PIN_DIRECTION* pPinDir) {
    *pPinDir = m_spec.dir;
    return S_OK;
}

STDMETHODIMP TypedPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (enumFails)
        return E_NOTIMPL;
    size_t count = m_spec.dir == PINDIR_OUTPUT ? 1 : 0;
    *ppEnum = new ListEnum<IEnumMediaTypes, AM_MEDIA_TYPE*>(count, [this](size_t) { return OfferedType(); });
    return S_OK;
}

TypedFilter* TypedFilter::Create(REFCLSID clsid, std::vector<TypedPinSpec> pins, const char* extension) {
    TypedFilter* f = new TypedFilter(clsid, extension);
    for (const TypedPinSpec& spec : pins)
        f->m_pins.push_back(new TypedPin(f, spec));
    return f;
}

TypedFilter::TypedFilter(REFCLSID clsid, const char* extension) : m_clsid(clsid), m_extension(extension ? extension : "") {
    liveObjects++;
}

TypedFilter::~TypedFilter() {
    for (TypedPin* pin : m_pins)
        delete pin;
    liveObjects--;
}

STDMETHODIMP_(ULONG) TypedFilter::Release() {
    ULONG n = --m_ref;
    if (!n)
        delete this;
    return n;
}

STDMETHODIMP TypedFilter::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist) {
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
    std::copy_n(m_name.c_str(), std::min<size_t>(m_name.size() + 1, MAX_FILTER_NAME), pInfo->achName);
    pInfo->pGraph = m_graph;
    if (m_graph)
        m_graph->AddRef();
    return S_OK;
}

STDMETHODIMP TypedFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    m_graph = pGraph;
    m_name = pName ? pName : u"";
    return S_OK;
}

STDMETHODIMP TypedFilter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
    std::u16string file(pszFileName);
    std::u16string ext(m_extension.begin(), m_extension.end());
    if (file.size() < ext.size() || file.compare(file.size() - ext.size(), ext.size(), ext) != 0)
        return VFW_E_UNKNOWN_FILE_TYPE;
    loaded = file;
    return S_OK;
}

STDMETHODIMP TableLedger::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IRavoledger) {
        *ppv = static_cast<IRavoledger*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP TableLedger::CreateInstance(CLSID clsid, LPCWSTR displayName, IUnknown* outer, DWORD context,
                                         REFIID riid, void** ppv) {
    for (const Kind& k : kinds) {
        if (k.clsid != clsid)
            continue;
        TypedFilter* f = k.make();
        HRESULT hr = f->QueryInterface(riid, ppv);
        f->Release();
        created++;
        return hr;
    }
    return m_fallback->CreateInstance(clsid, displayName, outer, context, riid, ppv);
}

HRESULT TableLedger::Publish(std::vector<const Kind*> chosen, IRavoEnumComponent** ppEnum) {
    std::stable_sort(chosen.begin(), chosen.end(), [](const Kind* a, const Kind* b) { return a->merit > b->merit; });
    std::vector<Kind> copy;
    for (const Kind* k : chosen)
        copy.push_back(*k);
    *ppEnum = new ListEnum<IRavoEnumComponent, RavoComponentItem*>(copy.size(), [copy](size_t i) {
        auto* item = static_cast<RavoComponentItem*>(Ravo_Calloc(1, sizeof(RavoComponentItem)));
        item->clsid = copy[i].clsid;
        item->merit = copy[i].merit;
        size_t n = copy[i].description.size() + 1;
        item->description = static_cast<WCHAR*>(Ravo_Malloc(n * sizeof(WCHAR)));
        std::copy_n(copy[i].description.c_str(), n, item->description);
        return item;
    });
    return S_OK;
}

STDMETHODIMP TableLedger::EnumMatchingComponents(DWORD, BOOL, DWORD minMerit, BOOL, DWORD inputTypeCount,
                                                 const GUID* inputTypes, BOOL outputNeeded, DWORD, const GUID*,
                                                 IRavoEnumComponent** ppEnum) {
    lastMinMerit = minMerit;
    std::vector<const Kind*> chosen;
    for (const Kind& k : kinds) {
        if (k.merit < minMerit || k.inputSubtype == GUID_NULL || (outputNeeded && !k.hasOutputs))
            continue;
        if (inputTypeCount >= 1 && inputTypes[1] != k.inputSubtype)
            continue;
        chosen.push_back(&k);
    }
    return Publish(chosen, ppEnum);
}

STDMETHODIMP TableLedger::EnumSourceComponents(LPCWSTR url, IRavoEnumComponent** ppEnum, GUID*, GUID*, DWORD*) {
    std::u16string file(url);
    std::vector<const Kind*> chosen;
    for (const Kind& k : kinds) {
        if (!k.extension)
            continue;
        std::u16string ext(k.extension, k.extension + std::strlen(k.extension));
        if (file.size() >= ext.size() && file.compare(file.size() - ext.size(), ext.size(), ext) == 0)
            chosen.push_back(&k);
    }
    return Publish(chosen, ppEnum);
}
