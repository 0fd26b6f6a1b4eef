// Frame step: the renderer steps through its frame-step property set while
// the graph runs; the event handling brings the graph back afterwards.
#include "graph.h"

namespace {

RAVO_DEFINE_GUID(kFrameStepSet, 0xC830ACBD, 0xAB07, 0x492F, 0x88, 0x52, 0x45, 0xB6, 0x98, 0x7C,
                 0x29, 0x79);
constexpr DWORD kPropStep = 1;
constexpr DWORD kPropCancel = 2;
constexpr DWORD kPropCanStep = 3;
constexpr DWORD kPropCanStepMultiple = 4;
constexpr HRESULT kSetNotFound = static_cast<HRESULT>(0x80070492);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);

// Hands back a referenced interface, so the caller releases it after use; an object that does not
// offer IKsPropertySet yields null. The object itself must not be null.
IKsPropertySet* PropertySet(IUnknown* object) {
    IKsPropertySet* set = nullptr;
    if (FAILED(object->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&set))))
        return nullptr;
    return set;
}

// A frame count travels as the property's data. With null frames the data is empty and its size 0,
// which is how the cancel and can-step requests go out.
HRESULT SendProperty(IKsPropertySet* set, DWORD property, DWORD* frames) {
    return set->Set(kFrameStepSet, property, nullptr, 0, frames, frames ? sizeof(DWORD) : 0);
}

// Folds the two not-found answers into one code, so that callers have a single value to test;
// other results, successes included, pass through unchanged.
HRESULT NotFoundAsUnsupported(HRESULT hr) {
    return hr == kSetNotFound || hr == kNotFound ? VFW_E_FRAME_STEP_UNSUPPORTED : hr;
}

}  // namespace

// Waits for a graph that is neither running nor stopped, claims GO_Step, sends the request and,
// only when that gives exactly S_OK, runs the graph through RunStep. Once BeginOperation has
// succeeded, both ways out call EndOperation.
STDMETHODIMP CRavoGraph::Step(DWORD dwFrames, IUnknown* pStepObject) {
    auto ready = [this] {
        RavoScopedMutex translate(&m_TranslateLock);
        return m_bStep == 0 && m_TranslateState == TranslateEnd && m_TargetState != State_Running &&
               m_TargetState != State_Stopped && m_Operation.load() == GO_None;
    };
    // At most 500 sleeps of 10. The lock is dropped during each sleep, so that other threads can
    // finish the state change being waited for.
    for (DWORD waited = 0; !ready() && waited < 5000; waited += 10) Ravo_Sleep(10);
    {
        RavoScopedMutex translate(&m_TranslateLock);
        // ready() has let go of the lock by now, and the loop may have ended by running out of
        // time, so the states are tested again.
        if (m_bStep != 0 || m_TranslateState != TranslateEnd || m_TargetState == State_Running ||
            m_TargetState == State_Stopped)
            return VFW_E_WRONG_STATE;
    }
    HRESULT hr = BeginOperation(GO_Step);
    if (FAILED(hr)) return hr;
    HRESULT result = SendStep(dwFrames, pStepObject);
    if (result == S_OK) {
        HRESULT run = RunStep(dwFrames);
        if (FAILED(run)) {
            EndOperation(run, false);
            return run;
        }
    }
    EndOperation(result, false);
    return result;
}

HRESULT CRavoGraph::SendStep(DWORD frames, IUnknown* stepObject) {
    HRESULT result = VFW_E_FRAME_STEP_UNSUPPORTED;
    RavoScopedMutex graph(&m_GraphLock);
    // Without a step object the request goes to the entries with a renderer kind, and one S_OK
    // among them is enough. The remembered filter is dropped first, so that a later cancel goes to
    // the renderers too and not to an old target.
    if (!stepObject) {
        if (m_pStepFilter) {
            m_pStepFilter->Release();
            m_pStepFilter = nullptr;
        }
        for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i) {
            if (entry->rendererKind == RK_None) continue;
            if (IKsPropertySet* set = PropertySet(entry->filter)) {
                if (SendProperty(set, kPropStep, &frames) == S_OK) result = S_OK;
                set->Release();
            }
        }
        return result;
    }
    RavoFilterEntry* found = nullptr;
    // The match is by pointer value: an interface pointer with a different address does not match,
    // even on the same object, and ends in E_INVALIDARG.
    for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i)
        if (static_cast<IUnknown*>(entry->filter) == stepObject) found = entry;
    if (m_pStepFilter) {
        m_pStepFilter->Release();
        m_pStepFilter = nullptr;
    }
    if (!found) {
        result = E_INVALIDARG;
    } else if (IKsPropertySet* set = PropertySet(stepObject)) {
        result = NotFoundAsUnsupported(SendProperty(set, kPropStep, &frames));
        set->Release();
        if (result != VFW_E_FRAME_STEP_UNSUPPORTED) {
            // The extra reference keeps the target alive until CancelFrameStep or the next
            // SendStep lets it go.
            m_pStepFilter = found->filter;
            m_pStepFilter->AddRef();
        }
    }
    return result;
}

// m_bStep carries the step: 1 while the graph is being started, 2 once it has started, 0 when
// nothing is pending. The value 3 is not set here; finding it after ToRun makes this method send
// EC_STEP_COMPLETE itself.
HRESULT CRavoGraph::RunStep(DWORD frames) {
    m_StepFrames = static_cast<LONG>(frames);
    LONG before;
    {
        RavoScopedMutex translate(&m_TranslateLock);
        // Saved before ToRun, so that CancelStep can take the graph back to this state.
        m_StepBeforeState = m_TargetState;
        m_bStep = 1;
        before = m_StepBeforeState;
    }
    HRESULT run = before != State_Running ? ToRun() : S_OK;
    if (FAILED(run)) {
        // A graph that could not run never steps: the step is called off
        // rather than left pending forever.
        {
            RavoScopedMutex translate(&m_TranslateLock);
            m_bStep = 0;
        }
        CancelFrameStep();
        return run;
    }
    LONG step;
    {
        RavoScopedMutex translate(&m_TranslateLock);
        step = m_bStep;
        // Read and advanced under one lock, and only from 1, so a value that another thread stored
        // during ToRun is not overwritten.
        if (step == 1) m_bStep = 2;
    }
    if (step == 3) {
        Notify(EC_STEP_COMPLETE, 0, 0);
    } else if (step == 1) {
        // At most 500 sleeps of 4 for m_bStep to return to 0. Running out of turns is not a
        // failure: the step stays pending and the caller still gets S_OK.
        for (int i = 0; i < 500; ++i) {
            {
                RavoScopedMutex translate(&m_TranslateLock);
                if (m_bStep == 0) break;
            }
            Ravo_Sleep(4);
        }
    }
    return S_OK;
}

STDMETHODIMP CRavoGraph::CanStep(LONG bMultiple, IUnknown* pStepObject) {
    DWORD property = bMultiple ? kPropCanStepMultiple : kPropCanStep;
    RavoScopedMutex graph(&m_GraphLock);
    if (pStepObject) {
        bool found = false;
        for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i)
            found = found || static_cast<IUnknown*>(entry->filter) == pStepObject;
        if (!found) return E_INVALIDARG;
        IKsPropertySet* set = PropertySet(pStepObject);
        if (!set) return VFW_E_FRAME_STEP_UNSUPPORTED;
        HRESULT hr = SendProperty(set, property, nullptr);
        set->Release();
        // S_FALSE is a success code, so FAILED alone would let a refusal pass as support.
        return hr == S_FALSE || FAILED(hr) ? VFW_E_FRAME_STEP_UNSUPPORTED : hr;
    }
    HRESULT result = VFW_E_FRAME_STEP_UNSUPPORTED;
    bool answered = false;
    for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i) {
        if (entry->rendererKind == RK_None) continue;
        if (IKsPropertySet* set = PropertySet(entry->filter)) {
            result = SendProperty(set, property, nullptr);
            set->Release();
            answered = true;
        }
    }
    return answered ? S_OK : result;
}

// A filter remembered by SendStep gets the cancel alone; without one, the renderer entries that
// offer the property set get it. Once the cancel has been sent to the remembered filter its
// reference is dropped, whatever it answered.
HRESULT CRavoGraph::CancelFrameStep() {
    RavoScopedMutex graph(&m_GraphLock);
    HRESULT result = VFW_E_FRAME_STEP_UNSUPPORTED;
    if (m_pStepFilter) {
        if (IKsPropertySet* set = PropertySet(m_pStepFilter)) {
            result = NotFoundAsUnsupported(SendProperty(set, kPropCancel, nullptr));
            set->Release();
            m_pStepFilter->Release();
            m_pStepFilter = nullptr;
        }
        return result;
    }
    bool answered = false;
    for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i) {
        if (entry->rendererKind == RK_None) continue;
        if (IKsPropertySet* set = PropertySet(entry->filter)) {
            result = SendProperty(set, kPropCancel, nullptr);
            set->Release();
            answered = true;
        }
    }
    return answered ? S_OK : result;
}

STDMETHODIMP CRavoGraph::CancelStep() {
    {
        RavoScopedMutex translate(&m_TranslateLock);
        if (m_bStep == 0) return VFW_E_WRONG_STATE;
    }
    HRESULT hr = BeginOperation(GO_CancelStep);
    if (FAILED(hr)) return hr;
    // m_GraphLock is held by CancelFrameStep only: the state change below
    // calls filters, whose streaming threads may need the lock meanwhile.
    hr = CancelFrameStep();
    if (hr == S_OK) {
        LONG before;
        {
            RavoScopedMutex translate(&m_TranslateLock);
            before = m_StepBeforeState;
        }
        // Takes the graph back to where it was before the step. m_bStep is cleared only
        // afterwards, so a concurrent Step keeps waiting in ready() until the change is over.
        if (before == State_Stopped) {
            ToStop();
            Ravo_Sleep(4);
        } else if (before == State_Paused) {
            ToPause();
            Ravo_Sleep(4);
        }
        RavoScopedMutex translate(&m_TranslateLock);
        m_bStep = 0;
    }
    EndOperation(hr, false);
    return hr;
}
