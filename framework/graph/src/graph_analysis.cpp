// The look at the graph before the first pause after a change: pin counts,
// renderers, sources, levels, the seeking and position targets, the clock.
#include "interfaces/ravoparts.h"
#include "graph.h"

namespace {

// The pointer is asked for only to learn whether the interface exists, and its reference goes back
// at once. A success code with a null pointer counts as no.
bool Answers(IBaseFilter* filter, REFIID riid) {
    IUnknown* p = nullptr;
    if (FAILED(filter->QueryInterface(riid, reinterpret_cast<void**>(&p))) || !p) return false;
    p->Release();
    return true;
}

RavoRendererKind RendererKind(IBaseFilter* filter) {
    // The order decides for a filter that offers both: with a video window and a file sink it is
    // RK_Video, not RK_Writer.
    if (Answers(filter, IID_IVideoWindow)) return RK_Video;
    if (Answers(filter, IID_IFileSinkFilter) || Answers(filter, IID_IFileSinkFilter2))
        return RK_Writer;
    return RK_Other;
}

// A renderer replaces the choice with its own interface (or none); any
// other filter fills it only while it is empty.
template <class T>
void Choose(IBaseFilter* filter, bool renderer, REFIID riid, T** target) {
    // With two renderers the later entry wins, even when it lacks the interface and leaves the
    // target null; a non-renderer further on may then fill it again.
    if (*target && !renderer) return;
    if (*target) {
        (*target)->Release();
        *target = nullptr;
    }
    if (FAILED(filter->QueryInterface(riid, reinterpret_cast<void**>(target)))) *target = nullptr;
}

}  // namespace

// The first pass classifies the filters and picks the interfaces; the second needs the finished
// renderer kinds and the final clock. An early return leaves m_bChangeGraph as it was.
HRESULT CRavoGraph::AnalyseGraph() {
    m_MaxLevel = 0;
    for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i) {
        CountPins(entry);
        entry->rendererKind = RK_None;
        entry->source = 0;
        entry->level = 0;
        bool renderer = false;
        if (entry->inputs == 0 && entry->connectedOutputs > 0) {
            entry->source = 1;
        } else if (entry->outputs == 0) {
            // A filter without output pins whose inputs are all unconnected stays at RK_None and
            // level 0, so no levels are assigned from it.
            if (entry->connectedInputs > 0) {
                renderer = true;
                entry->rendererKind = RendererKind(entry->filter);
                entry->level = 1;
                if (m_MaxLevel < 1) m_MaxLevel = 1;
            }
        } else if (entry->connectedInputs > 0 && entry->connectedOutputs == 0) {
            // One connected output is enough to pass: with 2 outputs, 1 connected is accepted and
            // 0 ends the analysis. VFW_S_PARTIAL_RENDER is a success code, so a FAILED test does
            // not catch it.
            WriteError(u"There is no connected outputpin in %lsFileter: outpins=%d",
                       entry->name ? entry->name : u"", static_cast<int>(entry->outputs));
            return VFW_S_PARTIAL_RENDER;
        }
        Choose(entry->filter, renderer, IID_IMediaSeeking, &m_pSeeking);
        // Unlike the two targets, a clock once held is never replaced here: the first entry that
        // offers one wins, renderer or not.
        if (!m_pClock && m_bUseDefaultClock) {
            if (FAILED(entry->filter->QueryInterface(IID_IReferenceClock,
                                                     reinterpret_cast<void**>(&m_pClock))))
                m_pClock = nullptr;
        }
        Choose(entry->filter, renderer, IID_IMediaPosition, &m_pPosition);
    }
    if (!m_pClock && m_bUseDefaultClock) {
        HRESULT hr =
            CreateComponent(CLSID_RavoSystemClock, nullptr, nullptr, RAVO_CLSCTX_INPROC_SERVER,
                            IID_IReferenceClock, reinterpret_cast<void**>(&m_pClock));
        if (FAILED(hr) || !m_pClock) {
            if (m_pClock) {
                m_pClock->Release();
                m_pClock = nullptr;
            }
            SetErrorText(u"can NOT create CLSID_RavoSystemClock");
            return E_OUTOFMEMORY;
        }
    }
    for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i) {
        if (entry->rendererKind != RK_None) AssignUpstreamLevels(entry);
        // Every filter reached gets the same clock. It is null when none is held and the default
        // clock is switched off.
        HRESULT hr = entry->filter->SetSyncSource(m_pClock);
        if (FAILED(hr)) {
            WriteError(u"%ls Fileter: setSynSource failed 0x%x", entry->name ? entry->name : u"",
                       static_cast<unsigned>(hr));
            return hr;
        }
    }
    {
        RavoScopedMutex record(&m_LastSampleLock);
        ResetLastSample();
    }
    m_bChangeGraph = 0;
    return S_OK;
}
