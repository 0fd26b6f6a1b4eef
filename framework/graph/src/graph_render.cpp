// Connecting and rendering through other filters: first the filters in the
// graph, then new ones that the component manager offers for the pin's
// media types, removed again when they lead nowhere.
#include "baseclasses/mtype.h"
#include "baseclasses/trace.h"
#include "graph.h"
#include "pin_walk.h"

namespace {

constexpr DWORD kLowestMerit = 0x200001;

// Releases an interface at the end of a scope.
template <class T>
struct Held {
    T* p = nullptr;
    ~Held() {
        if (p) p->Release();
    }
    Held() = default;
    // A copy would release the same reference twice, so copying is ruled out.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// The description is a separate allocation and has to go before the item that points to it. Null
// is accepted, so the enumeration loops can call this after a failed Next.
void FreeItem(RavoComponentItem* item) {
    if (!item) return;
    Ravo_Free(item->description);
    Ravo_Free(item);
}

// Compares the three GUIDs and the format block byte by byte; the remaining fields of the media
// type do not count. IsIterativeFilter uses it to spot one format recurring along a chain.
bool SameType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype ||
        a.cbFormat != b.cbFormat)
        return false;
    if (a.cbFormat == 0) return true;
    if (!a.pbFormat || !b.pbFormat) return a.pbFormat == b.pbFormat;
    return Ravo_Memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

bool IsOutput(IPin* pin) {
    PIN_DIRECTION dir;
    // A pin that cannot tell its direction is treated as not being an output.
    return SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT;
}

void TraceWide(const char* format, const WCHAR* text, unsigned value) {
    char narrow[260] = {};
    // The buffer starts zeroed and the conversion may fill at most 259 of its 260 bytes, so the
    // text stays terminated. A null text prints as empty.
    if (text) Ravo_WideCharToMultiByte(0, 0, text, -1, narrow, 259, nullptr, nullptr);
    TracePrint(4, format, narrow, value);
}

}  // namespace

// Offers each pin of the filter in turn to ConnectDirect and stops at the first that accepts, as
// the callback returns false to end the walk. When closing, the walk ends early and the answer is
// VFW_E_NOT_CONNECTED.
HRESULT CRavoGraph::PinConnectFilter(IPin* out, IBaseFilter* filter) {
    bool connected = false;
    HRESULT hr = RavoWalkPins(filter, VFW_E_NOT_CONNECTED, [&](IPin* pin) {
        if (m_bClosing) return false;
        connected = SUCCEEDED(ConnectDirect(out, pin, nullptr));
        return !connected;
    });
    if (FAILED(hr)) return hr;
    return connected ? S_OK : VFW_E_NOT_CONNECTED;
}

// Depth-first search for a path from the filter to the input pin using only filters already in the
// graph. The first walk tries each free output directly; the second goes through other filters and
// calls this function again for each one that connects.
HRESULT CRavoGraph::ConnectThroughGraph(IBaseFilter* filter, IPin* in) {
    PIN_INFO inInfo = {};
    HRESULT hr = in->QueryPinInfo(&inInfo);
    if (FAILED(hr)) return hr;
    Held<IBaseFilter> inFilter;
    // QueryPinInfo hands out a referenced filter, so it needs a holder that releases it on each
    // return.
    inFilter.p = inInfo.pFilter;
    // If the target's filter already feeds this one, joining them would close a loop, so the
    // search ends before trying any pin.
    if (inFilter.p && IsUpstream(filter, inFilter.p) == 1) return VFW_E_CIRCULAR_GRAPH;

    auto isFree = [](IPin* pin) {
        if (!IsOutput(pin)) return false;
        IPin* peer = nullptr;
        HRESULT c = pin->ConnectedTo(&peer);
        if (peer) peer->Release();
        // Only the exact answer VFW_E_NOT_CONNECTED counts as free; another error keeps the pin
        // out of the search.
        return c == VFW_E_NOT_CONNECTED;
    };
    bool sawFree = false, done = false;
    hr = RavoWalkPins(filter, VFW_E_NOT_CONNECTED, [&](IPin* pin) {
        if (!isFree(pin)) return true;
        sawFree = true;
        done = SUCCEEDED(ConnectDirect(pin, in, nullptr));
        return !done;
    });
    if (FAILED(hr)) return hr;
    if (done) return S_OK;
    if (!sawFree) return VFW_E_NOT_CONNECTED;
    hr = RavoWalkPins(filter, VFW_E_NOT_CONNECTED, [&](IPin* pin) {
        if (!isFree(pin)) return true;
        for (LONG i = 0; !done && !m_bClosing; ++i) {
            RavoFilterEntry* entry = EntryAt(i);
            if (!entry) break;
            IBaseFilter* next = entry->filter;
            if (SUCCEEDED(PinConnectFilter(pin, next))) {
                // A filter that connects but leads no further is disconnected again, so the pin is
                // free for the next entry in the list.
                if (SUCCEEDED(ConnectThroughGraph(next, in)))
                    done = true;
                else
                    Disconnect(pin);
            }
        }
        return !done;
    });
    if (FAILED(hr)) return hr;
    return done ? S_OK : VFW_E_NOT_CONNECTED;
}

// Null covers a missing manager, a failed query and a failed Reset, and callers treat it as a type
// without candidates. Otherwise the caller owns the enumerator. Connecting passes TRUE, since a
// filter in the middle needs an output; rendering passes FALSE, so that final renderers qualify
// too.
IRavoEnumComponent* CRavoGraph::QueryCandidates(const AM_MEDIA_TYPE* mt, BOOL outputNeeded) {
    IRavoledger* manager = RavoGetComManager();
    if (!manager) return nullptr;
    GUID types[2] = {mt->majortype, mt->subtype};
    // "Has outputs" is asked with one wildcard type: the manager matches no
    // component against an empty list of output types.
    GUID anyOutput[2] = {GUID_NULL, GUID_NULL};
    IRavoEnumComponent* items = nullptr;
    HRESULT hr = manager->EnumMatchingComponents(0, FALSE, kLowestMerit, TRUE, 1, types,
                                                 outputNeeded, outputNeeded ? 1 : 0,
                                                 outputNeeded ? anyOutput : nullptr, &items);
    if (FAILED(hr) || !items || FAILED(items->Reset())) {
        if (items) items->Release();
        return nullptr;
    }
    return items;
}

STDMETHODIMP CRavoGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    // Only this outer call takes the operation mark. The nested attempts call ConnectPin directly,
    // because a second BeginOperation would be refused while the first is active.
    HRESULT hr = BeginOperation(GO_Connect);
    if (FAILED(hr)) return hr;
    hr = ConnectPin(ppinOut, ppinIn);
    EndOperation(hr, false);
    return hr;
}

HRESULT CRavoGraph::ConnectPin(IPin* out, IPin* in) {
    // ConnectViaCandidate comes back into this function on the same thread, so m_GraphLock has to
    // be re-entrant.
    RavoScopedMutex hold(&m_GraphLock);
    if (!out || !in) return E_POINTER;
    HRESULT hr = ConnectDirect(out, in, nullptr);
    if (SUCCEEDED(hr)) return hr;
    // An intermediate filter cannot cure these three errors, so the search is skipped. Other
    // failures, such as incompatible formats, go on to it.
    if (hr == VFW_E_NOT_IN_GRAPH || hr == VFW_E_CIRCULAR_GRAPH || hr == VFW_E_INVALID_DIRECTION)
        return hr;
    PIN_INFO outInfo = {};
    hr = out->QueryPinInfo(&outInfo);
    if (FAILED(hr)) return hr;
    Held<IBaseFilter> upstream;
    upstream.p = outInfo.pFilter;
    hr = ConnectViaGraphFilters(out, upstream.p, in);
    // S_FALSE alone means that the graph's filters offered no way. S_OK, or E_FAIL on closing, is
    // final and keeps new filters from being created.
    if (hr != S_FALSE) return hr;
    if (!RavoGetComManager()) return VFW_E_CANNOT_CONNECT;
    return ConnectViaNewFilters(out, upstream.p, in);
}

HRESULT CRavoGraph::ConnectViaGraphFilters(IPin* out, IBaseFilter* upstream, IPin* in) {
    for (LONG i = 0;; ++i) {
        RavoFilterEntry* entry = EntryAt(i);
        if (!entry) return S_FALSE;
        IBaseFilter* f = entry->filter;
        // The pin's own filter and those upstream of it are left out, since connecting to them
        // would form a loop.
        if (f != upstream && IsUpstream(upstream, f) != 1 && SUCCEEDED(PinConnectFilter(out, f))) {
            if (SUCCEEDED(ConnectThroughGraph(f, in))) return S_OK;
            // The pin is freed again before the next entry is tried.
            Disconnect(out);
        }
        if (m_bClosing) return E_FAIL;
    }
}

HRESULT CRavoGraph::ConnectViaNewFilters(IPin* out, IBaseFilter* upstream, IPin* in) {
    Held<IEnumMediaTypes> types;
    HRESULT hr = out->EnumMediaTypes(&types.p);
    if (FAILED(hr)) {
        SetErrorText(u"the outpin has no enummediatype,so connect failed");
        return hr;
    }
    if (!types.p) return VFW_E_CANNOT_CONNECT;
    hr = types.p->Reset();
    if (FAILED(hr)) return hr;

    bool connected = false;
    // Media types are tried in the order in which the pin lists them, and each type's candidates
    // are used up before the next type is fetched. Each pass owns its media type and enumerator
    // and frees both, whether or not a candidate connected.
    while (!connected && !m_bClosing) {
        AM_MEDIA_TYPE* mt = nullptr;
        ULONG fetched = 0;
        if (types.p->Next(1, &mt, &fetched) != S_OK || !mt) break;
        IRavoEnumComponent* items = QueryCandidates(mt, TRUE);
        while (items && !connected && !m_bClosing) {
            RavoComponentItem* item = nullptr;
            ULONG got = 0;
            if (items->Next(1, &item, &got) != S_OK || !item) {
                FreeItem(item);
                break;
            }
            connected = ConnectViaCandidate(out, upstream, in, item);
            FreeItem(item);
        }
        DeleteMediaType(mt);
        if (items) items->Release();
    }
    return connected ? S_OK : E_FAIL;
}

// Tries one new filter between the two pins. Failure after it was added removes it again, so the
// next candidate meets the graph as it was before.
bool CRavoGraph::ConnectViaCandidate(IPin* out, IBaseFilter* upstream, IPin* in,
                                     RavoComponentItem* item) {
    IBaseFilter* filter = CreateFilter(item->clsid, item->description);
    TraceWide("CRavoGraph:CreateFilter : %s, %x\n", item->description, filter ? 0u : 1u);
    if (!filter) return false;
    bool connected = false;
    WCHAR* name = nullptr;
    FilterNameFromDescription(item->description, &name);
    HRESULT added = AddFilterEntry(filter, name, nullptr, 1);
    delete[] name;
    if (SUCCEEDED(added)) {
        // The loop test has to follow the connection, because it reads the media type agreed on
        // the output pin.
        if (FAILED(PinConnectFilter(out, filter)) ||
            IsIterativeFilter(out, upstream, nullptr, nullptr, nullptr, nullptr)) {
            RemoveFilter(filter);
        } else {
            // Filters already in the graph are tried before ConnectPin, which may bring in further
            // new ones. This recursion builds chains of several filters, and IsIterativeFilter
            // keeps it from growing without end.
            connected = SUCCEEDED(ConnectThroughGraph(filter, in));
            if (!connected) {
                RavoWalkPins(filter, S_OK, [&](IPin* pin) {
                    connected = SUCCEEDED(ConnectPin(pin, in));
                    return !connected;
                });
            }
            if (!connected) {
                Disconnect(out);
                RemoveFilter(filter);
            }
        }
    }
    // Drops the reference obtained from CreateFilter on success and failure alike, so the pointer
    // must not be used afterwards.
    filter->Release();
    return connected;
}

// Answers 1 when the chain above the pin looks like automatic filters being stacked endlessly. It
// climbs upstream recursively from the pin's own filter, so a filter just attached below the pin
// is not counted.
int CRavoGraph::IsIterativeFilter(IPin* pin, IBaseFilter* filter, const AM_MEDIA_TYPE* reference,
                                  LONG* autoCreated, LONG* sameType, LONG* allCreated) {
    // The outermost call is recognised by its null reference. It sets up the counters and the type
    // to compare with, and the nested calls share them through the pointers.
    bool top = reference == nullptr;
    AM_MEDIA_TYPE own = {};
    LONG autoCount = 0, sameCount = 0, allFlag = 1;
    if (top) {
        if (FAILED(pin->ConnectionMediaType(&own))) return 0;
        reference = &own;
        autoCreated = &autoCount;
        sameType = &sameCount;
        allCreated = &allFlag;
    }
    int answer = 0;
    RavoFilterEntry* entry = FindEntry(filter);
    if (!entry) {
        answer = 1;
    } else {
        // One filter not created by the graph clears allCreated for the rest of the climb. More
        // than 20 created ones are too many whatever their formats.
        if (!entry->createdByGraph)
            *allCreated = 0;
        else if (++*autoCreated > 20)
            answer = 1;
    }
    if (!answer) {
        HRESULT hr = RavoWalkUpstream(filter, E_FAIL, [&](IBaseFilter* up, IPin* peer) {
            AM_MEDIA_TYPE mt = {};
            if (SUCCEEDED(peer->ConnectionMediaType(&mt))) {
                if (SameType(mt, *reference)) {
                    ++*sameType;
                    // The third connection with the same type becomes suspicious. It counts as a
                    // loop with more than 10 created filters, or already with 6 if no other kind
                    // has been met so far; with 5 the climb goes on.
                    if (*sameType > 2 &&
                        (*autoCreated > 10 || (*allCreated == 1 && *autoCreated > 5)))
                        answer = 1;
                }
                FreeMediaType(mt);
            }
            if (!answer)
                answer = IsIterativeFilter(peer, up, reference, autoCreated, sameType, allCreated);
            return answer == 0;
        });
        // A walk that fails counts as a loop, so in doubt the new filter is rejected.
        if (FAILED(hr)) answer = 1;
    }
    if (top) {
        LONG count = m_pFilterList ? m_pFilterList->GetCount() : 0;
        TracePrint(4,
                   "CRavoGraph:IsIterativeFilter: AutoCreateFilterNum=%d, SameMediaTypeNum=%d, %d, "
                   "Count=%d\n",
                   static_cast<int>(autoCount), static_cast<int>(sameCount), answer,
                   static_cast<int>(count));
        FreeMediaType(own);
    }
    return answer;
}

STDMETHODIMP CRavoGraph::Render(IPin* ppinOut) {
    if (!ppinOut) return E_POINTER;
    // As with Connect, the mark is taken here once, and the nested rendering goes through
    // RenderPin.
    HRESULT hr = BeginOperation(GO_Render);
    if (FAILED(hr)) return hr;
    hr = RenderPin(ppinOut);
    EndOperation(hr, false);
    return hr;
}

HRESULT CRavoGraph::RenderPin(IPin* out) {
    RavoScopedMutex hold(&m_GraphLock);
    if (!out) return E_POINTER;
    PIN_INFO info = {};
    HRESULT hr = out->QueryPinInfo(&info);
    if (FAILED(hr)) return hr;
    Held<IBaseFilter> upstream;
    upstream.p = info.pFilter;
    if (info.dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    // A leading tilde in a pin name is the DirectShow sign for a pin that is not to be rendered
    // automatically.
    if (info.achName[0] == u'~') return VFW_E_CANNOT_RENDER;

    bool taken = false, rendered = false;
    // A failure gets an error text with the pin's name. A success code without any connection
    // made, as in a graph with no other filters and no component manager, becomes
    // VFW_E_CANNOT_CONNECT.
    auto finish = [&](HRESULT result) {
        if (FAILED(result)) {
            WriteError(u"Render of the outpin %ls failed", info.achName);
            return result;
        }
        return taken || rendered ? result : VFW_E_CANNOT_CONNECT;
    };
    RenderTarget target{out, upstream.p, upstream.p ? FindEntry(upstream.p) : nullptr, GUID_NULL};
    if (!target.upEntry) return finish(VFW_E_NOT_IN_GRAPH);
    hr = upstream.p->GetClassID(&target.upClass);
    if (FAILED(hr)) return finish(hr);
    m_bChangeGraph = 1;
    if (m_bClosing) return finish(E_FAIL);

    bool finished = false;
    HRESULT result = RenderViaGraphFilters(target, &taken, &finished);
    // Once a graph filter has accepted the pin, new filters are not tried, even if rendering
    // beyond it failed; the failure from the graph search is then the answer.
    if (finished || taken || !RavoGetComManager()) return finish(result);
    return finish(RenderViaNewFilters(target, &rendered));
}

HRESULT CRavoGraph::RenderViaGraphFilters(const RenderTarget& target, bool* taken, bool* finished) {
    HRESULT result = S_OK;
    for (LONG i = 0;; ++i) {
        RavoFilterEntry* entry = EntryAt(i);
        if (!entry) return result;
        // The pin counts are refreshed before they are read, because nested connections may have
        // changed them. An entry without an unconnected input is skipped.
        CountPins(entry);
        if (entry != target.upEntry && entry->connectedInputs < entry->inputs &&
            IsUpstream(target.upstream, entry->filter) != 1) {
            if (entry->outputs == 0) TracePrint(4, "CRavoGraph:HasRender");
            HRESULT hr = PinConnectFilter(target.out, entry->filter);
            if (FAILED(hr)) {
                result = hr;
            } else {
                *taken = true;
                CountPins(entry);
                CountPins(target.upEntry);
                // Connecting is only half the work: the accepting filter's own outputs must render
                // too. If they do not, the connection is undone and both entries are counted again
                // before the search goes on.
                hr = RenderFilter(entry->filter);
                if (SUCCEEDED(hr)) {
                    *finished = true;
                    return hr;
                }
                result = hr;
                Disconnect(target.out);
                CountPins(entry);
                CountPins(target.upEntry);
            }
        }
        if (m_bClosing) {
            *finished = true;
            return E_FAIL;
        }
    }
}

// Works through the pin's media types and their candidates until one renders. The rendered flag
// ends both loops, and without it the answer is E_FAIL whatever the single attempts reported.
HRESULT CRavoGraph::RenderViaNewFilters(const RenderTarget& target, bool* rendered) {
    Held<IEnumMediaTypes> types;
    HRESULT hr = target.out->EnumMediaTypes(&types.p);
    if (FAILED(hr)) return hr;
    if (!types.p) return VFW_E_CANNOT_RENDER;
    hr = types.p->Reset();
    if (FAILED(hr)) return hr;
    if (m_bClosing) return E_FAIL;

    HRESULT result = S_OK;
    while (!*rendered && !m_bClosing) {
        AM_MEDIA_TYPE* mt = nullptr;
        ULONG fetched = 0;
        if (types.p->Next(1, &mt, &fetched) != S_OK || !mt) break;
        IRavoEnumComponent* items = QueryCandidates(mt, FALSE);
        while (items && !*rendered && !m_bClosing) {
            RavoComponentItem* item = nullptr;
            ULONG got = 0;
            HRESULT next = items->Next(1, &item, &got);
            TracePrint(4, "CRavoGraph: pEnumFilter->Next: ret=%x, cFetched=%d, %x",
                       static_cast<unsigned>(next), static_cast<int>(got), 0u);
            if (next != S_OK || !item) {
                FreeItem(item);
                break;
            }
            RenderViaCandidate(target, item, &result, rendered);
            FreeItem(item);
        }
        if (!*rendered) result = E_FAIL;
        DeleteMediaType(mt);
        if (items) items->Release();
    }
    return *rendered ? result : E_FAIL;
}

void CRavoGraph::RenderViaCandidate(const RenderTarget& target, RavoComponentItem* item,
                                    HRESULT* result, bool* rendered) {
    IBaseFilter* filter = CreateFilter(item->clsid, item->description);
    if (!filter) return;
    CLSID cls = GUID_NULL;
    WCHAR* name = nullptr;
    // A candidate of the same class as the upstream filter is refused before it enters the graph,
    // so a filter is not directly followed by another of its own kind.
    if (FAILED(filter->GetClassID(&cls)) || cls == target.upClass) {
        *result = E_FAIL;
    } else {
        FilterNameFromDescription(item->description, &name);
        RavoFilterEntry* newEntry = nullptr;
        HRESULT hr = AddFilterEntry(filter, name, &newEntry, 1);
        delete[] name;
        if (FAILED(hr)) {
            *result = hr;
        } else if (FAILED(PinConnectFilter(target.out, filter))) {
            RemoveFilter(filter);
        } else if (IsIterativeFilter(target.out, target.upstream, nullptr, nullptr, nullptr,
                                     nullptr)) {
            *result = E_FAIL;
            RemoveFilter(filter);
        } else if (FAILED(RenderFilter(filter))) {
            Disconnect(target.out);
            RemoveFilter(filter);
        } else {
            *rendered = true;
            *result = S_OK;
            CountPins(target.upEntry);
            // The entry is looked up again because rendering the outputs may have added or removed
            // entries in the list.
            if (RavoFilterEntry* e = FindEntry(filter)) CountPins(e);
        }
    }
    filter->Release();
}

// Renders each output through RenderPin, which may call this again for the next filter, so the two
// walk down the stream together. The walk continues after a failed pin, so one dead output does
// not keep the others from rendering.
HRESULT CRavoGraph::RenderFilter(IBaseFilter* filter) {
    int outputs = 0, rendered = 0;
    HRESULT hr = RavoWalkPins(filter, E_FAIL, [&](IPin* pin) {
        if (IsOutput(pin)) {
            ++outputs;
            if (SUCCEEDED(RenderPin(pin))) ++rendered;
        }
        return true;
    });
    if (FAILED(hr)) return hr;
    // One rendered output is enough: 1 of 3 gives S_OK and 0 of 2 gives E_FAIL. A filter without
    // outputs succeeds at once, which is where the recursion ends at a renderer.
    return outputs > 0 && rendered == 0 ? E_FAIL : S_OK;
}
