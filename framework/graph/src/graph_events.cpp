// The event queue: filters' reports merged and queued, the application's
// reads and waits, one posted window message per queued event.
#include "graph.h"

namespace {

// Takes in events from filters, keeps them in a queue and hands them to the application. Notify
// sends EC_COMPLETE through MergeEndOfStream, which holds it back until the renderers agree, and
// runs FinishStep before a step completion is queued. AddEvent then records completion codes for
// WaitForCompletion, drops cancelled codes and queues a heap record, waking readers by semaphore,
// event and window message. GetEvent pops and frees that record, after which the application
// passes the parameters to FreeEventParams. m_EventLock guards the queueing, the completion code
// and the window settings.
struct EventRecord {
    LONG_PTR code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// The cancel queue stores these as uintptr_t values. CancelDefaultHandling refuses a code that is
// already listed, so RestoreDefaultHandling has just one record to remove.
struct CancelRecord {
    LONG_PTR code;
};

// These are the codes that WaitForCompletion can return. None of them is 0, which lets a zero
// m_CompletionCode mean that nothing has been recorded.
bool IsCompletion(LONG code) {
    return code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT;
}

}  // namespace

// Walks the cancel list by index; a null from PeekAt marks its end, so an empty list gives false
// at once.
bool CRavoGraph::IsCancelled(LONG code) {
    for (LONG i = 0;; ++i) {
        auto* record = reinterpret_cast<CancelRecord*>(m_pEventCancelQueue->PeekAt(i));
        if (!record) return false;
        if (record->code == code) return true;
    }
}

HRESULT CRavoGraph::AddEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    RavoScopedMutex hold(&m_EventLock);
    // This comes before the cancel test on purpose: a cancelled EC_COMPLETE is kept out of the
    // queue, yet still ends a WaitForCompletion. A later completion code overwrites an earlier one
    // that nobody has collected.
    if (IsCompletion(code)) {
        m_CompletionCode = code;
        Ravo_SetEvent(m_hCompletion);
    }
    if (IsCancelled(code)) return S_OK;
    auto* record = static_cast<EventRecord*>(Ravo_Malloc(sizeof(EventRecord)));
    if (!record) return E_OUTOFMEMORY;
    record->code = code;
    record->param1 = param1;
    record->param2 = param2;
    // A successful push hands the record to the queue, and GetEvent frees it after popping. If the
    // push fails it still belongs to this method.
    if (!m_pEventQueue->Push(reinterpret_cast<uintptr_t>(record))) {
        Ravo_Free(record);
        return E_OUTOFMEMORY;
    }
    // Signalled only after the push, so whoever wakes up finds the record in place. The semaphore
    // is the handle given out by GetEventHandle, while m_hEventArrived is the one GetEvent itself
    // waits on.
    Ravo_ReleaseSemaphore(m_hEventCount, 1, nullptr);
    Ravo_SetEvent(m_hEventArrived);
    // The message carries only the instance data, not the event, so the receiver has to fetch the
    // event with GetEvent. A null window turns posting off.
    if (m_hMsgwnd)
        Ravo_PostMessage(m_hMsgwnd, static_cast<UINT>(m_lMsg), 0,
                         static_cast<LPARAM>(m_lInstanceData));
    return S_OK;
}

STDMETHODIMP CRavoGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    if (EventCode == EC_COMPLETE) {
        MergeEndOfStream(EventParam1, EventParam2);
        return S_OK;
    }
    // The step is wound up on the reporting thread before the event is queued, so the application
    // reads it after the graph has been moved back towards its earlier state.
    if (EventCode == EC_STEP_COMPLETE) FinishStep();
    AddEvent(EventCode, EventParam1, EventParam2);
    return S_OK;
}

// Only renderers count: the completion is queued once every renderer has
// reported, and once per run to the end (a stop or a seek starts afresh).
void CRavoGraph::MergeEndOfStream(LONG_PTR param1, LONG_PTR param2) {
    bool complete = false;
    LONG step = 0;
    {
        RavoScopedMutex graph(&m_GraphLock);
        LONG renderers = 0, ended = 0;
        for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i) {
            if (entry->rendererKind == RK_None) continue;
            ++renderers;
            // A plain pointer comparison, so a renderer must report with the same IBaseFilter
            // pointer the list holds. As this is a flag and not a counter, a renderer reporting
            // twice still counts once.
            if (reinterpret_cast<LONG_PTR>(entry->filter) == param2) entry->endOfStream = 1;
            ended += entry->endOfStream != 0;
        }
        // With two renderers the first report gives 1 of 2 and stops here; the second gives 2 of 2
        // and completes. With no renderers 0 equals 0, so each report completes, and
        // m_bCompleteSent stays false.
        if (renderers == ended && !m_bCompleteSent) {
            complete = true;
            m_bCompleteSent = renderers > 0;
            // Taken while m_GraphLock is held, which fixes the order as graph before translate;
            // nesting them the other way round could deadlock.
            RavoScopedMutex translate(&m_TranslateLock);
            step = m_bStep;
            if (step == 1) m_bStep = 3;
        }
    }
    if (!complete) return;
    // The step is finished without m_GraphLock: it drives the whole graph.
    if (step == 2) Notify(EC_STEP_COMPLETE, param1, param2);
    AddEvent(EC_COMPLETE, 0, 0);
}

// Brings the graph back from the step's target state to the state it had before. Both states are
// copied under the lock, which is then let go because the transitions and the polling below can
// take long.
void CRavoGraph::FinishStep() {
    LONG before, target;
    {
        RavoScopedMutex translate(&m_TranslateLock);
        before = m_StepBeforeState;
        target = m_TargetState;
    }
    // Polls until the filters report the wanted state and, if asked, the translation has ended.
    // Running out of time is not reported: the caller simply carries on with the next step.
    auto settle = [this](LONG state, bool needEnd) {
        for (ULONGLONG start = Ravo_GetTime() / 1000;
             Ravo_GetTime() / 1000 - start < kRavoStepSettleLimitMs;) {
            HRESULT hr = CheckFilterStates(true, static_cast<FILTER_STATE>(state));
            bool ended = true;
            if (needEnd) {
                RavoScopedMutex translate(&m_TranslateLock);
                ended = m_TranslateState == TranslateEnd;
            }
            // VFW_S_CANT_CUE counts as settled, since a filter that cannot cue data while paused
            // would otherwise use up the whole time limit.
            if ((hr == S_OK || hr == VFW_S_CANT_CUE) && ended) return;
            Ravo_Sleep(0);
        }
    };
    if (target != before) {
        settle(target, true);
        if (before == State_Stopped) {
            ToStop();
            CancelFrameStep();
        } else if (before == State_Paused) {
            ToPause();
            CancelFrameStep();
        } else {
            // When going back to running the frame step is cancelled first, so that the graph does
            // not start while still under it. The stop and pause branches change state first and
            // cancel afterwards.
            CancelFrameStep();
            ToRun();
        }
        settle(before, false);
    }
    RavoScopedMutex translate(&m_TranslateLock);
    m_bStep = 0;
}

STDMETHODIMP CRavoGraph::GetEventHandle(OAEVENT* hEvent) {
    CheckPointer(hEvent, E_POINTER);
    *hEvent = reinterpret_cast<OAEVENT>(m_hEventCount);
    return S_OK;
}

STDMETHODIMP CRavoGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                  LONG msTimeout) {
    if (!lEventCode || !lParam1 || !lParam2) return E_POINTER;
    EventRecord* record;
    {
        // AddEvent pushes and signals under this same lock, so a signal seen after this block
        // belongs to a record that arrived after the pop.
        RavoScopedMutex hold(&m_EventLock);
        Ravo_ResetEvent(m_hEventArrived);
        record = reinterpret_cast<EventRecord*>(m_pEventQueue->Pop());
    }
    if (!record) {
        // A timeout of 0 makes this a pure poll. A timeout of -1 becomes 0xFFFFFFFF, the Win32
        // value for an endless wait.
        if (msTimeout != 0)
            Ravo_WaitForSingleObject(m_hEventArrived, static_cast<DWORD>(msTimeout));
        record = reinterpret_cast<EventRecord*>(m_pEventQueue->Pop());
        // The wait's own result is not looked at; the second pop decides. A timeout and a record
        // taken by another reader both end in E_ABORT.
        if (!record) return E_ABORT;
    }
    *lEventCode = static_cast<LONG>(record->code);
    *lParam1 = record->param1;
    *lParam2 = record->param2;
    Ravo_Free(record);
    return S_OK;
}

STDMETHODIMP CRavoGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    CheckPointer(pEvCode, E_POINTER);
    {
        // Held only for the check, so the state can still be changed by other threads during the
        // wait.
        RavoScopedMutex state(&m_StateLock);
        if (m_State != State_Running) return VFW_E_WRONG_STATE;
    }
    Ravo_WaitForSingleObject(m_hCompletion, static_cast<DWORD>(msTimeout));
    RavoScopedMutex hold(&m_EventLock);
    if (m_CompletionCode == 0) return E_ABORT;
    *pEvCode = m_CompletionCode;
    // Reading the code uses it up: another call needs a new completion event before it can
    // succeed.
    m_CompletionCode = 0;
    return S_OK;
}

STDMETHODIMP CRavoGraph::CancelDefaultHandling(LONG lEvCode) {
    if (IsCancelled(lEvCode)) return E_INVALIDARG;
    auto* record = static_cast<CancelRecord*>(Ravo_Malloc(sizeof(CancelRecord)));
    if (!record) return E_OUTOFMEMORY;
    record->code = lEvCode;
    if (!m_pEventCancelQueue->Push(reinterpret_cast<uintptr_t>(record))) {
        Ravo_Free(record);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CRavoGraph::RestoreDefaultHandling(LONG lEvCode) {
    for (LONG i = 0;; ++i) {
        auto* record = reinterpret_cast<CancelRecord*>(m_pEventCancelQueue->PeekAt(i));
        if (!record) return E_INVALIDARG;
        // The record is freed only once Remove has taken it out, so the list never keeps a pointer
        // to freed memory.
        if (record->code == lEvCode &&
            m_pEventCancelQueue->Remove(reinterpret_cast<uintptr_t>(record))) {
            Ravo_Free(record);
            return S_OK;
        }
    }
}

// Gives back what the parameters of an event own, chosen by its code: interface references are
// released, memory blocks are freed. Codes not listed own nothing here and still give S_OK. It
// must be called once per event, as a second call would release or free again.
STDMETHODIMP CRavoGraph::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) {
    auto release = [](LONG_PTR p) {
        if (p) reinterpret_cast<IUnknown*>(p)->Release();
    };
    auto free = [](LONG_PTR p) {
        if (p) Ravo_Free(reinterpret_cast<void*>(p));
    };
    switch (lEvCode) {
        case EC_REPAINT:
        case EC_WINDOW_DESTROYED:
        case EC_STREAM_CONTROL_STOPPED:
        case EC_STREAM_CONTROL_STARTED:
        case EC_DEVICE_LOST:
        case 0x22:  // EC_SAMPLE_LATENCY
            release(lParam1);
            break;
        case EC_FULLSCREEN_LOST:
        case 0x56:  // EC_PREPROCESS_COMPLETE
            release(lParam2);
            break;
        case EC_OLE_EVENT:
        case 0x41:  // EC_STATUS
            free(lParam1);
            free(lParam2);
            break;
        case EC_END_OF_SEGMENT:
        case 0x21:  // EC_PROCESSING_LATENCY
            free(lParam1);
            break;
        case 0x45:  // EC_ERRORABORTEX
            free(lParam2);
            break;
        default:
            break;
    }
    return S_OK;
}

STDMETHODIMP CRavoGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
    // The three values change together under the lock AddEvent posts under, so a message never
    // goes to the new window with the old number or data.
    RavoScopedMutex hold(&m_EventLock);
    m_hMsgwnd = reinterpret_cast<HWND>(hwnd);
    m_lMsg = lMsg;
    m_lInstanceData = lInstanceData;
    return S_OK;
}

STDMETHODIMP CRavoGraph::SetNotifyFlags(LONG) { return E_INVALIDARG; }

STDMETHODIMP CRavoGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
    CheckPointer(lplNoNotifyFlags, E_POINTER);
    RavoScopedMutex hold(&m_EventLock);
    *lplNoNotifyFlags = m_NotifyFlags;
    return E_NOTIMPL;
}
