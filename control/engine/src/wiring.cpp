// Graph wiring helpers: each walks a filter's pins in enumeration order.
#include "plovexengine/wiring.h"

#include <functional>
#include <new>
#include <vector>

namespace {

// Calls visit for every pin of the filter until it answers false; the
// enumeration's own failure is returned.
HRESULT ForEachPin(IBaseFilter* filter, const std::function<bool(IPin*)>& visit) {
    if (!filter) return E_POINTER;
    IEnumPins* pins = nullptr;
    HRESULT hr = filter->EnumPins(&pins);
    // A success without an enumerator is turned into E_FAIL, so callers need not tell it apart.
    if (FAILED(hr) || !pins) return FAILED(hr) ? hr : E_FAIL;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        bool more = visit(pin);
        // Gives back the reference that Next handed over. A visitor that keeps the pin must add
        // its own, as FindPin does.
        pin->Release();
        if (!more) break;
    }
    pins->Release();
    return S_OK;
}

// A pin that cannot tell its direction matches neither one.
bool IsDirection(IPin* pin, PIN_DIRECTION wanted) {
    PIN_DIRECTION dir;
    return SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted;
}

// The result rule of the disconnection walks: a success sticks, a held
// VFW_E_NOT_STOPPED yields only to a success, any other result replaces.
void Merge(HRESULT& result, HRESULT next) {
    // Starting from E_FAIL, the results VFW_E_NOT_STOPPED, E_FAIL, S_OK leave VFW_E_NOT_STOPPED,
    // again VFW_E_NOT_STOPPED, and then S_OK.
    if (result == S_OK) return;
    if (SUCCEEDED(next)) {
        result = S_OK;
        return;
    }
    if (result == VFW_E_NOT_STOPPED) return;
    result = next;
}

// Disconnects the pin, then its peer; the peer (referenced) goes out.
HRESULT DisconnectPair(CRavoGraphBuilder* graph, IPin* pin, IPin** peerOut) {
    IPin* peer = nullptr;
    HRESULT hr = pin->ConnectedTo(&peer);
    // peerOut is not written here, so callers that read it afterwards set it to null beforehand.
    if (FAILED(hr)) return hr;
    hr = graph->Disconnect(pin);
    // Each end needs its own call. The peer is left alone if the first one failed, and its own
    // result is not reported.
    if (SUCCEEDED(hr)) graph->Disconnect(peer);
    // The peer goes out even when the disconnection failed, so the caller has a reference to
    // release in that case too.
    if (peerOut)
        *peerOut = peer;
    else
        peer->Release();
    return hr;
}

HRESULT ConnectToFirstFreeInput(CRavoGraphBuilder* graph, IPin* output, IBaseFilter* downstream,
                                bool direct) {
    if (!graph || !output || !downstream) return E_POINTER;
    IPin* input = nullptr;
    // Only the first unconnected input is tried; if it refuses, no further pin is looked at.
    HRESULT hr = FindPin(downstream, 0, PINDIR_INPUT, &input);
    if (FAILED(hr)) return hr;
    hr = direct ? graph->ConnectDirect(output, input, nullptr) : graph->Connect(output, input);
    input->Release();
    return hr;
}

}  // namespace

// Finds the first pin with the wanted direction and connection state; any nonzero value of
// connected asks for a connected one. The pin goes out with a reference for the caller to release,
// and is null on failure.
HRESULT FindPin(IBaseFilter* filter, int connected, PIN_DIRECTION direction, IPin** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT result = VFW_E_NOT_FOUND;
    HRESULT hr = ForEachPin(filter, [&](IPin* pin) {
        IPin* peer = nullptr;
        HRESULT c = pin->ConnectedTo(&peer);
        int isConnected;
        if (SUCCEEDED(c)) {
            if (peer) peer->Release();
            isConnected = 1;
        } else if (c == VFW_E_NOT_CONNECTED) {
            isConnected = 0;
        } else {
            // An answer other than connected or not connected ends the search and becomes its
            // result.
            result = c;
            return false;
        }
        if (isConnected == (connected ? 1 : 0) && IsDirection(pin, direction)) {
            pin->AddRef();
            *out = pin;
            result = S_OK;
            return false;
        }
        return true;
    });
    // A failed enumeration takes precedence over the VFW_E_NOT_FOUND set at the start.
    return FAILED(hr) ? hr : result;
}

HRESULT ConnectPinToFilter(CRavoGraphBuilder* graph, IPin* output, IBaseFilter* downstream) {
    return ConnectToFirstFreeInput(graph, output, downstream, false);
}

HRESULT ConnectPinDirectToFilter(CRavoGraphBuilder* graph, IPin* output, IBaseFilter* downstream) {
    return ConnectToFirstFreeInput(graph, output, downstream, true);
}

// Uses the first free output and the first free input, without trying other combinations.
HRESULT ConnectFilterToFilter(CRavoGraphBuilder* graph, IBaseFilter* upstream,
                              IBaseFilter* downstream) {
    IPin* output = nullptr;
    HRESULT hr = FindPin(upstream, 0, PINDIR_OUTPUT, &output);
    if (FAILED(hr)) return hr;
    hr = ConnectPinToFilter(graph, output, downstream);
    output->Release();
    return hr;
}

// Tries all output pins, even after a success. Each attempt looks for a free input anew, so a
// second output can take the next one. A single connection is enough for S_OK; otherwise the last
// failure is returned.
HRESULT ConnectFilters(CRavoGraphBuilder* graph, IBaseFilter* upstream, IBaseFilter* downstream) {
    if (!graph || !downstream) return E_POINTER;
    // Stays the result if the filter has no output pins.
    HRESULT last = VFW_E_CANNOT_CONNECT;
    bool connected = false;
    HRESULT hr = ForEachPin(upstream, [&](IPin* pin) {
        PIN_DIRECTION dir;
        HRESULT d = pin->QueryDirection(&dir);
        if (FAILED(d)) {
            last = d;
            return true;
        }
        if (dir != PINDIR_OUTPUT) return true;
        last = ConnectPinDirectToFilter(graph, pin, downstream);
        if (SUCCEEDED(last)) connected = true;
        return true;
    });
    if (FAILED(hr)) return hr;
    return connected ? S_OK : last;
}

// One rendered pin makes the call succeed, and failures of the others show only in the lower
// count. A filter without outputs gives S_OK with a count of 0.
HRESULT RenderOutputPins(CRavoGraphBuilder* graph, IBaseFilter* filter, int* rendered) {
    if (rendered) *rendered = 0;
    if (!graph) return E_POINTER;
    int count = 0;
    HRESULT last = S_OK;
    HRESULT hr = ForEachPin(filter, [&](IPin* pin) {
        if (!IsDirection(pin, PINDIR_OUTPUT)) return true;
        HRESULT r = graph->Render(pin);
        if (SUCCEEDED(r))
            ++count;
        else
            last = r;
        return true;
    });
    if (FAILED(hr)) return E_INVALIDARG;
    if (rendered) *rendered = count;
    return count > 0 ? S_OK : last;
}

// Each pair in the list holds a reference to the pin and to its peer; FreeInputConnections with
// the same count releases both and deletes the array.
HRESULT ListInputConnections(IBaseFilter* filter, InputConnection** out, int* count) {
    if (!out || !count) return E_POINTER;
    *out = nullptr;
    *count = 0;
    std::vector<InputConnection> found;
    HRESULT hr = ForEachPin(filter, [&](IPin* pin) {
        if (!IsDirection(pin, PINDIR_INPUT)) return true;
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            // ConnectedTo already added a reference to the peer; the pin's own one has to be added
            // here, since ForEachPin releases its reference after the visit.
            pin->AddRef();
            found.push_back({pin, peer});
        }
        return true;
    });
    if (found.empty()) return hr;
    auto* list = new (std::nothrow) InputConnection[found.size()];
    if (!list) {
        // The vector owns this storage, so the negative count releases the references without
        // deleting it.
        FreeInputConnections(found.data(), -static_cast<int>(found.size()));
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < found.size(); ++i) list[i] = found[i];
    *out = list;
    *count = static_cast<int>(found.size());
    return hr;
}

// A negative count releases the pairs of a list that is not ours to free.
void FreeInputConnections(InputConnection* list, int count) {
    int n = count < 0 ? -count : count;
    for (int i = 0; list && i < n; ++i) {
        list[i].pin->Release();
        list[i].peer->Release();
    }
    if (count > 0) delete[] list;
}

namespace {

// A connection to restore; it owns a reference to both pins until ReconnectPairs releases them.
struct PinPair {
    IPin* pin;
    IPin* peer;
    PIN_DIRECTION dir;
};

// Takes all recorded connections apart before restoring the first, inputs ahead of outputs in both
// rounds. The filter thus has its inputs again before its outputs are connected. The returned
// number counts the recorded pairs, not the successful connections.
int ReconnectPairs(CRavoGraphBuilder* graph, std::vector<PinPair>& pairs) {
    for (PIN_DIRECTION dir : {PINDIR_INPUT, PINDIR_OUTPUT})
        for (const PinPair& p : pairs)
            if (p.dir == dir) graph->Disconnect(p.pin);
    for (PIN_DIRECTION dir : {PINDIR_INPUT, PINDIR_OUTPUT})
        for (const PinPair& p : pairs)
            if (p.dir == dir)
                dir == PINDIR_INPUT ? graph->ConnectDirect(p.peer, p.pin, nullptr)
                                    : graph->ConnectDirect(p.pin, p.peer, nullptr);
    int n = static_cast<int>(pairs.size());
    for (PinPair& p : pairs) {
        p.pin->Release();
        p.peer->Release();
    }
    return n;
}

// Skips unconnected pins. The peer's reference moves into the pair, or is released if the
// direction cannot be read.
void Record(IPin* pin, std::vector<PinPair>& pairs) {
    IPin* peer = nullptr;
    PIN_DIRECTION dir;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) return;
    if (FAILED(pin->QueryDirection(&dir))) {
        peer->Release();
        return;
    }
    pin->AddRef();
    pairs.push_back({pin, peer, dir});
}

}  // namespace

HRESULT ReconnectFilter(CRavoGraphBuilder* graph, IBaseFilter* filter) {
    if (!graph) return E_POINTER;
    std::vector<PinPair> pairs;
    // Recording comes before any disconnection, since afterwards ConnectedTo could no longer name
    // the peers.
    HRESULT hr = ForEachPin(filter, [&](IPin* pin) {
        Record(pin, pairs);
        return true;
    });
    ReconnectPairs(graph, pairs);
    return hr;
}

int ReconnectPins(CRavoGraphBuilder* graph, IPin** pins, int count) {
    if (!graph || !pins) return 0;
    std::vector<PinPair> pairs;
    // A count of 0 means one pin, a negative count none; null entries are skipped.
    for (int i = 0; i < (count == 0 ? 1 : count); ++i)
        if (pins[i]) Record(pins[i], pairs);
    return ReconnectPairs(graph, pairs);
}

// Works down from the output pins and repeats itself on the filter behind each peer. The filters
// stay in the graph. E_FAIL remains when no output was connected.
HRESULT DisconnectDownstream(CRavoGraphBuilder* graph, IBaseFilter* filter) {
    if (!graph) return E_POINTER;
    HRESULT result = E_FAIL;
    ForEachPin(filter, [&](IPin* pin) {
        if (!IsDirection(pin, PINDIR_OUTPUT)) return true;
        IPin* peer = nullptr;
        HRESULT hr = DisconnectPair(graph, pin, &peer);
        if (hr == VFW_E_NOT_CONNECTED) return true;
        Merge(result, hr);
        if (peer) {
            PIN_INFO info{};
            if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
                // The pair has been handled before going deeper. The deeper result is dropped, so
                // the return value describes this filter's own pins only.
                DisconnectDownstream(graph, info.pFilter);
                // QueryPinInfo adds a reference to the filter, which must be given back.
                info.pFilter->Release();
            }
            peer->Release();
        }
        return true;
    });
    return result;
}

// Takes everything downstream apart, but upstream only this filter's own input connections. One
// successful side is enough for S_OK; otherwise the result of the inputs is returned, which is
// E_FAIL if none was connected.
HRESULT IsolateFilter(CRavoGraphBuilder* graph, IBaseFilter* filter) {
    if (!graph) return E_POINTER;
    HRESULT output = DisconnectDownstream(graph, filter);
    HRESULT input = E_FAIL;
    ForEachPin(filter, [&](IPin* pin) {
        if (!IsDirection(pin, PINDIR_INPUT)) return true;
        HRESULT hr = DisconnectPair(graph, pin, nullptr);
        if (hr != VFW_E_NOT_CONNECTED) Merge(input, hr);
        return true;
    });
    return output == S_OK || input == S_OK ? S_OK : input;
}

// Stops at the first failure and then leaves the filter in the graph, though pins visited earlier
// are already disconnected.
HRESULT DisconnectAndRemoveFilter(CRavoGraphBuilder* graph, IBaseFilter* filter) {
    if (!graph || !filter) return E_POINTER;
    HRESULT failure = S_OK;
    HRESULT hr = ForEachPin(filter, [&](IPin* pin) {
        IPin* peer = nullptr;
        HRESULT c = pin->ConnectedTo(&peer);
        if (c == VFW_E_NOT_CONNECTED) return true;
        if (FAILED(c)) {
            failure = c;
            return false;
        }
        HRESULT d = graph->Disconnect(pin);
        if (SUCCEEDED(d)) {
            d = graph->Disconnect(peer);
            // The first call may have released the peer as well, so finding it unconnected counts
            // as done.
            if (d == VFW_E_NOT_CONNECTED) d = S_OK;
        }
        peer->Release();
        if (FAILED(d)) {
            failure = d;
            return false;
        }
        return true;
    });
    if (FAILED(hr)) return hr;
    if (FAILED(failure)) return failure;
    // Reached only when no pin reported a failure, so the filter leaves the graph after its
    // connections are undone.
    return graph->RemoveFilter(filter);
}
