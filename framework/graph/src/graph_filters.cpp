// The filter list: adding, removing, finding, counting pins, levels, and the
// interface search that QueryInterface and the forwarders use.
#include "graph.h"
#include "pin_walk.h"

// Keeps the graph's filter list and answers questions about it: membership, pin counts, upstream
// order and which filter offers an interface. EntryAt gives null past the end or when there is no
// list, and that null is what ends the index loops. AddFilterEntry has the filter join the graph
// before listing it, and the entry then holds one reference and its own copy of the name. Walkers
// take m_GraphLock again while a caller already holds it, so that lock has to be recursive.
RavoFilterEntry* CRavoGraph::EntryAt(LONG index) {
    return m_pFilterList ? reinterpret_cast<RavoFilterEntry*>(m_pFilterList->PeekAt(index))
                         : nullptr;
}

STDMETHODIMP CRavoGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    CheckPointer(pFilter, E_POINTER);
    return AddFilterEntry(pFilter, pName, nullptr, 0);
}

HRESULT CRavoGraph::AddFilterEntry(IBaseFilter* pFilter, LPCWSTR pName, RavoFilterEntry** ppEntry,
                                   LONG createdByGraph) {
    RavoScopedMutex hold(&m_GraphLock);
    CheckPointer(pFilter, E_POINTER);
    // Zeroed memory, so the pin counts, the level and the end-of-stream flag start at 0.
    auto* entry = static_cast<RavoFilterEntry*>(Ravo_Calloc(1, sizeof(RavoFilterEntry)));
    if (!entry) return E_OUTOFMEMORY;
    WCHAR* name = nullptr;
    if (pName) {
        size_t len = Ravo_StrlenW(pName);
        name = new (std::nothrow) WCHAR[len + 1];
        if (!name) {
            Ravo_Free(entry);
            return E_OUTOFMEMORY;
        }
        // The entry needs its own copy because the caller's string need not outlive the call. The
        // terminator is included: "abc" copies 4 characters.
        Ravo_Memcpy(name, pName, (len + 1) * sizeof(WCHAR));
    }
    // Joining comes before listing, so a filter that refuses never appears in the list. Its
    // success code is also what the method returns in the end.
    HRESULT hr = pFilter->JoinFilterGraph(AsFilterGraph(), pName);
    if (FAILED(hr)) {
        delete[] name;
        Ravo_Free(entry);
        return hr;
    }
    entry->filter = pFilter;
    entry->createdByGraph = createdByGraph;
    entry->name = name;
    // This reference belongs to the list entry, and RemoveFilter releases it when the entry goes.
    pFilter->AddRef();
    if (!m_pFilterList->Push(reinterpret_cast<uintptr_t>(entry))) {
        // Undoes the steps above in reverse, so a failed push leaves the filter outside the graph
        // with its reference count as before.
        pFilter->JoinFilterGraph(nullptr, nullptr);
        pFilter->Release();
        delete[] name;
        Ravo_Free(entry);
        return E_OUTOFMEMORY;
    }
    // The entry stays owned by the list; the pointer handed out is valid only until the filter is
    // removed.
    if (ppEntry) *ppEntry = entry;
    m_bChangeGraph = 1;
    return hr;
}

HRESULT CRavoGraph::RemoveAllFilters() {
    // The caller-thread order: state before graph.
    RavoScopedMutex state(&m_StateLock);
    RavoScopedMutex graph(&m_GraphLock);
    if (m_State != State_Stopped) return VFW_E_WRONG_STATE;
    // With the clock, seeking and position interfaces dropped here, RemoveFilter finds them null
    // and skips its search for their provider on each filter.
    if (m_pClock) {
        m_pClock->Release();
        m_pClock = nullptr;
    }
    if (m_pSeeking) {
        m_pSeeking->Release();
        m_pSeeking = nullptr;
    }
    if (m_pPosition) {
        m_pPosition->Release();
        m_pPosition = nullptr;
    }
    // Index 0 is read each time because every pass shortens the list. After a successful
    // RemoveFilter the entry has been freed and must not be touched.
    while (RavoFilterEntry* entry = EntryAt(0)) {
        if (SUCCEEDED(RemoveFilter(entry->filter))) continue;
        // A filter that refuses to leave must not keep the walk going
        // forever: its entry is dropped all the same.
        m_pFilterList->Remove(reinterpret_cast<uintptr_t>(entry));
        entry->filter->Release();
        delete[] entry->name;
        Ravo_Free(entry);
    }
    return S_OK;
}

RavoFilterEntry* CRavoGraph::FindEntry(IBaseFilter* pFilter) {
    RavoScopedMutex hold(&m_GraphLock);
    for (LONG i = 0;; ++i) {
        RavoFilterEntry* entry = EntryAt(i);
        // One return serves both outcomes: the match, or the null that marks the end of the list.
        if (!entry || entry->filter == pFilter) return entry;
    }
}

// Counts afresh from zero on each call. A filter with one connected input and two outputs, one of
// them connected, gives inputs 1, connectedInputs 1, outputs 2, connectedOutputs 1. A pin that
// cannot tell its direction is left out.
HRESULT CRavoGraph::CountPins(RavoFilterEntry* entry) {
    entry->connectedInputs = entry->connectedOutputs = entry->inputs = entry->outputs = 0;
    return RavoWalkPins(entry->filter, E_FAIL, [entry](IPin* pin) {
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir))) return true;
        IPin* peer = nullptr;
        bool connected = SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
        // Only the fact of the connection matters, so the reference that ConnectedTo handed out is
        // returned at once.
        if (peer) peer->Release();
        if (dir == PINDIR_INPUT) {
            entry->inputs++;
            entry->connectedInputs += connected;
        } else {
            entry->outputs++;
            entry->connectedOutputs += connected;
        }
        return true;
    });
}

// Searches depth first from a towards the sources for b, and a filter counts as upstream of
// itself. In source, decoder, renderer, asking for the source from the renderer visits the
// decoder, recurses, meets the source and gives 1.
int CRavoGraph::IsUpstream(IBaseFilter* a, IBaseFilter* b) {
    if (a == b) return 1;
    int result = 0;
    HRESULT hr = RavoWalkUpstream(a, E_FAIL, [&](IBaseFilter* up, IPin*) {
        result = up == b ? 1 : IsUpstream(up, b);
        return result == 0;
    });
    // A doubtful answer counts as upstream so that the connection is refused.
    return FAILED(hr) ? 1 : result;
}

// Gives each upstream filter its longest distance from the starting entry. If a source feeds a
// renderer at level 0 both directly and through a decoder, the decoder gets 1 and the source ends
// at 2, whichever path is walked first, because levels only rise. The connections must not form a
// loop, or the recursion would not end.
HRESULT CRavoGraph::AssignUpstreamLevels(RavoFilterEntry* entry) {
    return RavoWalkUpstream(entry->filter, E_OUTOFMEMORY, [&](IBaseFilter* up, IPin*) {
        RavoFilterEntry* upEntry = FindEntry(up);
        if (upEntry) {
            if (upEntry->level < entry->level + 1) upEntry->level = entry->level + 1;
            if (m_MaxLevel < upEntry->level) m_MaxLevel = upEntry->level;
            AssignUpstreamLevels(upEntry);
        }
        return true;
    });
}

HRESULT CRavoGraph::FindInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    RavoScopedMutex hold(&m_GraphLock);
    // This is the answer for an empty list; otherwise a failed search returns the error of the
    // last filter asked.
    HRESULT hr = E_FAIL;
    for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i) {
        hr = entry->filter->QueryInterface(riid, ppv);
        if (SUCCEEDED(hr)) return hr;
    }
    return hr;
}

HRESULT CRavoGraph::FindForwardTarget(REFIID riid, void** ppv) {
    *ppv = nullptr;
    HRESULT hr = FindInterface(riid, ppv);
    if (FAILED(hr)) return hr;
    // A filter may report success yet leave the pointer null. Turning that into E_NOINTERFACE lets
    // the forwarders call through the target without a check of their own.
    return *ppv ? hr : E_NOINTERFACE;
}

STDMETHODIMP CRavoGraph::FindUpstreamInterface(IPin*, REFIID riid, void** ppvInterface, DWORD) {
    return FindInterface(riid, ppvInterface);
}

// The caller owns the one reference that comes with the result; any failure is reduced to null.
IBaseFilter* CRavoGraph::CreateFilter(REFCLSID clsid, LPCWSTR displayName) {
    IBaseFilter* filter = nullptr;
    HRESULT hr = CreateComponent(clsid, displayName, nullptr, RAVO_CLSCTX_INPROC_SERVER,
                                 IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED(hr) && filter) {
        filter->Release();
        filter = nullptr;
    }
    return SUCCEEDED(hr) ? filter : nullptr;
}

// Takes the text between the marker and the next backslash or the end: "FriendlyName:Foo\bar"
// gives "Foo". When there is nothing to take or memory runs out, *name is left as it was, so the
// caller must set it beforehand. The result comes from new[] and needs delete[].
void CRavoGraph::FilterNameFromDescription(const WCHAR* description, WCHAR** name) {
    static const WCHAR kMarker[] = u"FriendlyName:";
    if (!description) return;
    const WCHAR* at = Ravo_StrstrW(description, kMarker);
    if (!at) return;
    // The array size includes the terminator, so the marker's 14 elements less 1 step over its 13
    // characters.
    const WCHAR* start = at + (sizeof(kMarker) / sizeof(WCHAR) - 1);
    if (!*start) return;
    size_t len = 0;
    while (start[len] && start[len] != u'\\') ++len;
    WCHAR* out = new (std::nothrow) WCHAR[len + 1];
    if (!out) return;
    Ravo_Memcpy(out, start, len * sizeof(WCHAR));
    out[len] = 0;
    *name = out;
}
