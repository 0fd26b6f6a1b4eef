// Direct connections made and broken through the graph.
#include "graph.h"
#include "pin_walk.h"

// Holds the filters of two pins for a scope.
struct PinFilters {
    // Both are owned references, null until filled, so each early return of a user gives back
    // exactly what it had obtained.
    IBaseFilter* first = nullptr;
    IBaseFilter* second = nullptr;
    ~PinFilters() {
        if (first) first->Release();
        if (second) second->Release();
    }
};

// The checks run from the pins themselves to the graph, and nothing is changed until all have
// passed. The lock is held throughout, so the entries found stay valid for the recount.
STDMETHODIMP CRavoGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    RavoScopedMutex hold(&m_GraphLock);
    if (!ppinOut || !ppinIn) return E_POINTER;
    IPin* peer = nullptr;
    HRESULT hr = ppinOut->ConnectedTo(&peer);
    if (peer) peer->Release();
    // Only VFW_E_NOT_CONNECTED lets the call go on; success and any other failure are both
    // answered as already connected.
    if (hr != VFW_E_NOT_CONNECTED) {
        SetErrorText(u"out pin has connected");
        return VFW_E_ALREADY_CONNECTED;
    }
    PIN_INFO outInfo = {}, inInfo = {};
    hr = ppinOut->QueryPinInfo(&outInfo);
    if (FAILED(hr)) return hr;
    PinFilters filters;
    // QueryPinInfo hands over a reference to the filter. It is stored before the direction test so
    // that a refusal releases it too.
    filters.first = outInfo.pFilter;
    if (outInfo.dir != PINDIR_OUTPUT) {
        SetErrorText(u"Direction of out pin is NOT output");
        return VFW_E_INVALID_DIRECTION;
    }
    // Cleared because a pointer left from the first query has already been released and must not
    // be released twice.
    peer = nullptr;
    hr = ppinIn->ConnectedTo(&peer);
    if (peer) peer->Release();
    if (hr != VFW_E_NOT_CONNECTED) {
        SetErrorText(u"in pin has connected");
        return VFW_E_ALREADY_CONNECTED;
    }
    hr = ppinIn->QueryPinInfo(&inInfo);
    if (FAILED(hr)) return hr;
    filters.second = inInfo.pFilter;
    if (inInfo.dir != PINDIR_INPUT) {
        SetErrorText(u"Direction of in pin is NOT output");
        return VFW_E_INVALID_DIRECTION;
    }
    RavoFilterEntry* outEntry = FindEntry(outInfo.pFilter);
    RavoFilterEntry* inEntry = FindEntry(inInfo.pFilter);
    if (!outEntry || !inEntry) {
        SetErrorText(!outEntry && !inEntry
                         ? u"the filters of outpin and inpin are not in this Graph"
                     : !outEntry ? u"the filter of outpin is not in this Graph"
                                 : u"the filter of inpin is not in this Graph");
        return VFW_E_NOT_IN_GRAPH;
    }
    if (outInfo.pFilter == inInfo.pFilter) {
        SetErrorText(u"the outpin and inpin belong to a filter");
        return VFW_E_CIRCULAR_GRAPH;
    }
    // If A already feeds B, joining an output of B to an input of A would close a loop.
    // WritePinConnection follows connections downstream by recursion and would not end in one.
    if (IsUpstream(outInfo.pFilter, inInfo.pFilter)) {
        SetErrorText(u"the filters of outpin and inpin is circular graph");
        return VFW_E_CIRCULAR_GRAPH;
    }
    hr = ppinOut->Connect(ppinIn, pmt);
    if (FAILED(hr)) return hr;
    CountPins(outEntry);
    hr = CountPins(inEntry);
    // Marks the graph for a new analysis; AnalyseGraph clears the flag when it completes.
    m_bChangeGraph = 1;
    return hr;
}

// The connected peer of a pin and both pins' filters, when both filters are in
// this graph; otherwise the failure with its text, and no peer held.
HRESULT CRavoGraph::PeerInGraph(IPin* ppin, IPin** peer, PinFilters* filters) {
    HRESULT hr = ppin->ConnectedTo(peer);
    // A success code without a peer becomes VFW_E_NOT_CONNECTED, so callers need only test for
    // failure before using the peer.
    if (FAILED(hr) || !*peer) {
        SetErrorText(u"the pin has not connected");
        return FAILED(hr) ? hr : VFW_E_NOT_CONNECTED;
    }
    // The order matters to the callers: first is the peer's filter, second the pin's own. On
    // failure these references stay with the caller's PinFilters, while the peer is released here.
    filters->first = RavoPinFilter(*peer);
    filters->second = RavoPinFilter(ppin);
    if (!filters->first || !filters->second) {
        (*peer)->Release();
        return E_FAIL;
    }
    bool noPeer = !FindEntry(filters->first), noPin = !FindEntry(filters->second);
    if (noPeer || noPin) {
        SetErrorText(noPeer && noPin ? u"the filters of pin and connectpin are not in this Graph"
                     : noPeer        ? u"the filter of conenctpin is not in this Graph"
                                     : u"the filter of pin is not in this Graph");
        (*peer)->Release();
        return VFW_E_NOT_IN_GRAPH;
    }
    return S_OK;
}

// Lets go of both ends of a connection, the pin first; answers the first
// failure, its text written.
HRESULT CRavoGraph::DisconnectBothEnds(IPin* ppin, IPin* peer) {
    // IPin::Disconnect breaks only its own end, hence the two calls. When the pin refuses, the
    // peer is not asked and keeps its end.
    HRESULT hr = ppin->Disconnect();
    if (FAILED(hr)) {
        WriteError(u"the disconnect of the pin failed:0x%x", static_cast<unsigned>(hr));
        return hr;
    }
    hr = peer->Disconnect();
    if (FAILED(hr))
        WriteError(u"the disconnect of the connectpin failed:0x%x", static_cast<unsigned>(hr));
    return hr;
}

STDMETHODIMP CRavoGraph::Disconnect(IPin* ppin) {
    RavoScopedMutex hold(&m_GraphLock);
    CheckPointer(ppin, E_POINTER);
    IPin* peer = nullptr;
    PinFilters filters;
    HRESULT hr = PeerInGraph(ppin, &peer, &filters);
    if (FAILED(hr)) return hr;
    // Neither lookup can come back null: PeerInGraph has just found both filters and the lock has
    // been held since.
    RavoFilterEntry* peerEntry = FindEntry(filters.first);
    RavoFilterEntry* pinEntry = FindEntry(filters.second);
    hr = DisconnectBothEnds(ppin, peer);
    peer->Release();
    // Recounted even after a failure, since the pin may have let go before the peer refused.
    CountPins(peerEntry);
    CountPins(pinEntry);
    m_bChangeGraph = 1;
    return hr;
}

STDMETHODIMP CRavoGraph::Reconnect(IPin* ppin) {
    CheckPointer(ppin, E_POINTER);
    IPin* peer = nullptr;
    PinFilters filters;
    HRESULT hr = PeerInGraph(ppin, &peer, &filters);
    if (FAILED(hr)) return hr;
    // The peer lets go too, or it would refuse the new connection; the
    // connection is made again from the output side.
    hr = DisconnectBothEnds(ppin, peer);
    if (SUCCEEDED(hr)) {
        // Output is the assumption when the direction query fails. The null media type below
        // leaves the pins to negotiate a type anew, so it may differ from the one before.
        PIN_DIRECTION dir = PINDIR_OUTPUT;
        ppin->QueryDirection(&dir);
        hr = dir == PINDIR_OUTPUT ? ppin->Connect(peer, nullptr) : peer->Connect(ppin, nullptr);
        if (FAILED(hr))
            WriteError(u"the connect of the pin failed:0x%x", static_cast<unsigned>(hr));
    }
    peer->Release();
    RavoScopedMutex hold(&m_GraphLock);
    // The entries are looked up only now, under the lock, because the pin calls above ran without
    // it and a filter may have left the graph meanwhile. The PinFilters references keep the
    // filters themselves alive.
    RavoFilterEntry* peerEntry = FindEntry(filters.first);
    RavoFilterEntry* pinEntry = FindEntry(filters.second);
    if (!peerEntry || !pinEntry) return E_FAIL;
    CountPins(peerEntry);
    CountPins(pinEntry);
    m_bChangeGraph = 1;
    return hr;
}
