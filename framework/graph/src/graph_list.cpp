// Removing, enumerating and finding the graph's filters.
#include "graph.h"
#include "enum_filters.h"
#include "pin_walk.h"

namespace {

// True when the filter's interface riid is the given pointer.
bool Provides(IBaseFilter* filter, REFIID riid, IUnknown* held) {
    // Without a held interface there is nothing to compare, and the filter is not queried at all.
    if (!held) return false;
    IUnknown* p = nullptr;
    if (FAILED(filter->QueryInterface(riid, reinterpret_cast<void**>(&p))) || !p) return false;
    bool same = p == held;
    // The comparison needs only the address, so the reference from the query is given back
    // straight away; the graph's own reference in held is untouched.
    p->Release();
    return same;
}

}  // namespace

// Takes a filter out in a fixed order: pins disconnected, shared interfaces dropped, clock
// cleared, then the graph left. The entry is freed last and only if the filter agreed to leave. On
// a refusal it stays listed, though its connections and clock are already gone.
STDMETHODIMP CRavoGraph::RemoveFilter(IBaseFilter* pFilter) {
    RavoScopedMutex hold(&m_GraphLock);
    RavoFilterEntry* entry = pFilter ? FindEntry(pFilter) : nullptr;
    if (!entry) return VFW_E_NOT_IN_GRAPH;
    RavoWalkPins(pFilter, S_OK, [this](IPin* pin) {
        Disconnect(pin);
        return true;
    });
    // The graph keeps one seeking, one position and one clock interface, each with a reference.
    // Those provided by the leaving filter must go, or the graph would go on using a filter that
    // is no longer part of it.
    if (Provides(pFilter, IID_IMediaSeeking, m_pSeeking)) {
        m_pSeeking->Release();
        m_pSeeking = nullptr;
    }
    if (Provides(pFilter, IID_IMediaPosition, m_pPosition)) {
        m_pPosition->Release();
        m_pPosition = nullptr;
    }
    if (Provides(pFilter, IID_IReferenceClock, m_pClock)) {
        m_pClock->Release();
        m_pClock = nullptr;
        // The clock leaves with its provider, so every listed filter is told to stop using it, not
        // just the one being removed.
        for (LONG i = 0; RavoFilterEntry* e = EntryAt(i); ++i) e->filter->SetSyncSource(nullptr);
    }
    if (m_pStepFilter == pFilter) {
        m_pStepFilter->Release();
        m_pStepFilter = nullptr;
    }
    // Needed as well as the loop above, because the leaving filter may be running on a clock that
    // another filter provides.
    pFilter->SetSyncSource(nullptr);
    HRESULT hr = pFilter->JoinFilterGraph(nullptr, nullptr);
    if (SUCCEEDED(hr)) {
        m_pFilterList->Remove(reinterpret_cast<uintptr_t>(entry));
        // This may be the last reference, so neither the filter nor, after the free below, the
        // entry is used again.
        entry->filter->Release();
        delete[] entry->name;
        Ravo_Free(entry);
        m_bChangeGraph = 1;
    }
    return hr;
}

STDMETHODIMP CRavoGraph::EnumFilters(IEnumFilters** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    // With no enumerator to copy from, the new one starts at the head of the list.
    return CRavoEnumFilters::Create(this, nullptr, ppEnum);
}

STDMETHODIMP CRavoGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (!pName || !ppFilter) return E_POINTER;
    RavoScopedMutex hold(&m_GraphLock);
    for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i) {
        FILTER_INFO info = {};
        HRESULT hr = entry->filter->QueryFilterInfo(&info);
        // QueryFilterInfo hands out a reference to the graph, which has to be released on each
        // pass, match or not. The structure starts zeroed, so a failed query leaves nothing to
        // release.
        if (info.pGraph) info.pGraph->Release();
        // The name compared is the one the filter itself reports, not the copy kept in the entry.
        // The first match in list order wins.
        if (SUCCEEDED(hr) && Ravo_StrcmpW(info.achName, pName) == 0) {
            entry->filter->AddRef();
            *ppFilter = entry->filter;
            return hr;
        }
    }
    return VFW_E_NOT_FOUND;
}

// The enumerator reads the live list: filters added or removed after it was
// made show up in, or drop out of, its later results.
HRESULT CRavoEnumFilters::Create(CRavoGraph* graph, CRavoEnumFilters* copy, IEnumFilters** ppEnum) {
    HRESULT hr = S_OK;
    // A constructor cannot return an error, so it reports through hr, and a half-built object is
    // deleted below.
    CRavoEnumFilters* e = new (std::nothrow) CRavoEnumFilters(graph, copy, &hr);
    if (!e) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete e;
        return hr;
    }
    // The object starts with a count of zero; GetInterface adds the reference that the caller then
    // owns.
    return GetInterface(static_cast<IEnumFilters*>(e), reinterpret_cast<void**>(ppEnum));
}

CRavoEnumFilters::CRavoEnumFilters(CRavoGraph* graph, CRavoEnumFilters* copy, HRESULT* phr)
    : CUnknown(NAME("CRavoEnumFilters"), nullptr) {
    if (!graph) {
        *phr = E_POINTER;
        return;
    }
    if (!Ravo_InitMutex(&m_lock)) {
        *phr = E_OUTOFMEMORY;
        return;
    }
    m_graph = graph;
    // The enumerator keeps the graph alive for as long as it exists. The cast names one interface
    // to count through, and the destructor releases through the same one.
    static_cast<IGraphBuilder*>(m_graph)->AddRef();
    if (copy) {
        // The source enumerator is locked so that its position is not read while its Next or Skip
        // is moving it.
        RavoScopedMutex hold(&copy->m_lock);
        m_position = copy->m_position;
    }
}

CRavoEnumFilters::~CRavoEnumFilters() {
    // Both members are checked because the constructor can give up before either of them is set.
    if (m_graph) static_cast<IGraphBuilder*>(m_graph)->Release();
    if (m_lock) Ravo_DeleteMutex(&m_lock);
}

STDMETHODIMP CRavoEnumFilters::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumFilters || riid == IID_IUnknown)
        return GetInterface(static_cast<IEnumFilters*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// Hands out up to cFilters filters, each with a reference the caller must release. With 3 filters
// listed, position 2 and a request for 2, it returns one filter, moves to 3 and gives S_FALSE.
// Past the end it returns none, also with S_FALSE.
STDMETHODIMP CRavoEnumFilters::Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) {
    if (pcFetched) *pcFetched = 0;
    CheckPointer(ppFilter, E_POINTER);
    if (cFilters == 0) return E_INVALIDARG;
    RavoScopedMutex hold(&m_lock);
    ULONG n = 0;
    for (; n < cFilters; ++n) {
        RavoFilterEntry* entry = m_graph->EntryAt(m_position + static_cast<LONG>(n));
        if (!entry) break;
        ppFilter[n] = entry->filter;
        ppFilter[n]->AddRef();
    }
    m_position += static_cast<LONG>(n);
    if (pcFetched) *pcFetched = n;
    return n == cFilters ? S_OK : S_FALSE;
}

STDMETHODIMP CRavoEnumFilters::Skip(ULONG cFilters) {
    RavoScopedMutex hold(&m_lock);
    LONG count = m_graph->m_pFilterList->GetCount();
    // The sum is made in 64 bits, since position 1 plus 0xFFFFFFFF would wrap to 0 in 32 bits and
    // pass the test. With 5 filters and position 3, skipping 2 lands on 5 with S_OK; skipping 3
    // also stops at 5 but gives S_FALSE.
    if (static_cast<LONGLONG>(m_position) + cFilters > count) {
        m_position = count;
        return S_FALSE;
    }
    m_position += static_cast<LONG>(cFilters);
    return S_OK;
}

STDMETHODIMP CRavoEnumFilters::Reset() {
    RavoScopedMutex hold(&m_lock);
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CRavoEnumFilters::Clone(IEnumFilters** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    // The clone takes over the current position and moves on its own from there, over the same
    // list.
    return Create(m_graph, this, ppEnum);
}
