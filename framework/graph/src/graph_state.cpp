// Moving the filters between stopped, paused and running; the worker thread
// that finishes transitions whose filters have not all arrived.
#include "baseclasses/trace.h"
#include "graph.h"

namespace {

// Ravo_GetTime counts microseconds, so 2500999 becomes 2500 ms.
ULONGLONG NowMs() { return Ravo_GetTime() / 1000; }

}  // namespace

// Copies out what a walk needs from one entry and adds a reference under the lock, so the filter
// can be called with this lock released. The caller must release the filter. False means the index
// is past the end, which ends the walking loops.
bool CRavoGraph::TakeFilter(LONG index, IBaseFilter** filter, DWORD* level, WCHAR (&name)[128]) {
    RavoScopedMutex hold(&m_GraphLock);
    RavoFilterEntry* entry = EntryAt(index);
    if (!entry) return false;
    *filter = entry->filter;
    entry->filter->AddRef();
    *level = entry->level;
    name[0] = 0;
    if (entry->name) Ravo_StrncpyW(name, entry->name, 127);
    name[127] = 0;
    return true;
}

// Calls act on the filters level by level, from 1 up to m_MaxLevel, passing over the whole list
// once for each level. Filters at level 0 are not touched. The first failure ends the walk and
// leaves the remaining filters as they were; other success codes, such as S_FALSE, count as done.
template <class Act>
HRESULT CRavoGraph::WalkByLevel(const WCHAR* verb, Act act) {
    IBaseFilter* filter;
    DWORD level;
    WCHAR name[128];
    for (DWORD want = 1; want <= m_MaxLevel; ++want) {
        for (LONG i = 0; TakeFilter(i, &filter, &level, name); ++i) {
            HRESULT hr = level == want ? act(filter, name) : S_OK;
            filter->Release();
            if (FAILED(hr)) {
                WriteError(u"%ls Fileter: %ls failed 0x%x", name, verb, static_cast<unsigned>(hr));
                return hr;
            }
            // Once the graph is closing, the walk ends after the current filter and reports
            // E_FAIL.
            if (level == want && m_bClosing) return E_FAIL;
        }
    }
    return S_OK;
}

// Must be called with m_TranslateLock held. A finished transition wakes the waiters in GetState;
// an unfinished one is marked pending and handed to the worker thread through the semaphore.
void CRavoGraph::EndTransition(bool done) {
    if (done) {
        m_TranslateState = TranslateEnd;
        Ravo_SetEvent(m_hTranslateDone);
    } else {
        m_TranslateState = TranslatePending;
        Ravo_ReleaseSemaphore(m_hWorkerWake, 1, nullptr);
    }
}

LONG CRavoGraph::TargetState() {
    RavoScopedMutex hold(&m_TranslateLock);
    return m_TargetState;
}

// Asks each driven filter for its state without waiting. S_OK means they have all arrived, and
// S_FALSE means one reports a state other than expected, which is tested only with check set.
// VFW_S_CANT_CUE is not replaced by a later intermediate answer.
HRESULT CRavoGraph::CheckFilterStates(bool check, FILTER_STATE expected) {
    HRESULT result = S_OK;
    IBaseFilter* filter;
    DWORD level;
    WCHAR name[128];
    for (LONG i = 0; TakeFilter(i, &filter, &level, name); ++i) {
        // Filters that lead to no renderer are never driven, so their state
        // says nothing about the transition.
        if (level == 0) {
            filter->Release();
            continue;
        }
        FILTER_STATE state = State_Stopped;
        HRESULT hr = filter->GetState(0, &state);
        filter->Release();
        // A failed GetState counts as still moving, so the callers keep polling until their limit
        // instead of giving up at once.
        if (hr == VFW_S_STATE_INTERMEDIATE || FAILED(hr)) {
            if (result != VFW_S_CANT_CUE) {
                result = VFW_S_STATE_INTERMEDIATE;
                WriteError(
                    u"%ls Fileter: GetState return 0x%x, so graph return VFW_S_STATE_INTERMEDIATE",
                    name, static_cast<unsigned>(hr));
            }
        } else if (hr == VFW_S_CANT_CUE) {
            result = VFW_S_CANT_CUE;
            WriteError(u"%ls  Fileter: GetState return VFW_S_CANT_CUE", name);
        }
        // VFW_S_STATE_INTERMEDIATE is a success code, so a filter still on its way to a different
        // state also turns the result into S_FALSE.
        if (check && SUCCEEDED(hr) && state != expected) {
            result = S_FALSE;
            WriteError(u"%ls Fileter: currentstate %d is not checkstate %d", name,
                       static_cast<int>(state), static_cast<int>(expected));
        }
    }
    return result;
}

// Starts the filters on a common start time. Before a first run or a new segment it polls up to
// tries times for them to be cued; a plain resume skips that wait. VFW_S_STATE_INTERMEDIATE means
// nothing was started and the call can be repeated.
HRESULT CRavoGraph::RunFilters(int tries) {
    RavoScopedMutex state(&m_StateLock);
    if (!(m_bHasRun && !m_bNewSegment) && tries > 0) {
        bool sawIntermediate = false;
        bool cued = false;
        for (int t = 0; t < tries; ++t) {
            // Another thread may change the target during the wait. If no filter was seen moving,
            // the loop ends as cued and the target test below returns E_FAIL.
            if (TargetState() != State_Running) {
                if (sawIntermediate) return VFW_S_STATE_INTERMEDIATE;
                cued = true;
                break;
            }
            if (CheckFilterStates(false, State_Running) != VFW_S_STATE_INTERMEDIATE) {
                cued = true;
                break;
            }
            sawIntermediate = true;
            Ravo_Sleep(1);
        }
        if (!cued) return VFW_S_STATE_INTERMEDIATE;
    }
    if (TargetState() != State_Running) return E_FAIL;
    REFERENCE_TIME start;
    {
        RavoScopedMutex graph(&m_GraphLock);
        if (m_pClock) {
            REFERENCE_TIME now = 0;
            HRESULT hr = m_pClock->GetTime(&now);
            if (FAILED(hr)) {
                WriteError(u"Gettime from Reference Clock is error:0x%x",
                           static_cast<unsigned>(hr));
                return hr;
            }
            // The base lies 100000 units of 100 ns, or 10 ms, before the clock's time and does not
            // go below zero: 5000000 gives 4900000, and 40000 gives 0. Without a clock, m_CurTime
            // keeps its earlier value.
            m_CurTime = now - 100000 > 0 ? now - 100000 : 0;
        }
        start = m_CurTime;
        m_bHasRun = 1;
        // Moves the start back by what has already been played, so stream time continues where it
        // paused. With the segment at 0, m_StartTime at 20000000 and m_CurTime at 100000000, the
        // filters get 80000000.
        if (!m_bNewSegment) start += m_SegmentStartTime - m_StartTime;
        m_bNewSegment = 0;
    }
    HRESULT hr = WalkByLevel(
        u"Run", [start](IBaseFilter* filter, const WCHAR*) { return filter->Run(start); });
    if (hr != S_OK) return hr;
    // Set only after the whole walk succeeded, so after a failure m_State still shows the earlier
    // state.
    m_State = State_Running;
    return S_OK;
}

HRESULT CRavoGraph::PauseFilters() {
    RavoScopedMutex state(&m_StateLock);
    if (m_State == State_Paused) return S_OK;
    // A pause on the way to a stop clears the run history, so the next run begins as a new
    // segment.
    if (TargetState() == State_Stopped) {
        m_bHasRun = 0;
        m_bNewSegment = 1;
        m_SegmentStartTime = 0;
    }
    {
        RavoScopedMutex graph(&m_GraphLock);
        // The levels are worked out again only from the stopped state. A result other than S_OK,
        // such as VFW_S_PARTIAL_RENDER, returns before any filter is paused.
        if (m_bChangeGraph && m_State == State_Stopped) {
            HRESULT hr = AnalyseGraph();
            if (hr != S_OK) return hr;
        }
    }
    HRESULT hr =
        WalkByLevel(u"Pause", [](IBaseFilter* filter, const WCHAR*) { return filter->Pause(); });
    if (hr != S_OK) return hr;
    // Keeps the position reached, which RunFilters subtracts on resume. This has to come before
    // m_State changes, because only a graph that was running has moved on.
    if (m_State == State_Running) {
        REFERENCE_TIME t = 0;
        if (SUCCEEDED(GetCurrentPos(&t, true, true))) m_StartTime = t;
    }
    m_State = State_Paused;
    return S_OK;
}

// Starts the graph, pausing it first if it is stopped and has not run. S_FALSE means some filters
// have not arrived and the worker thread will finish the transition.
HRESULT CRavoGraph::ToRun() {
    {
        RavoScopedMutex translate(&m_TranslateLock);
        if (m_TranslateState != TranslateEnd) {
            SetErrorText(u"Last translation is not over");
            return E_FAIL;
        }
        if (m_TargetState != State_Running) {
            m_TargetState = State_Running;
            m_TranslateState = TranslateStart;
        }
    }
    HRESULT hr = S_OK;
    {
        // TargetState takes m_TranslateLock inside this lock, so the block above must release that
        // one first. Nesting the two the other way round could deadlock.
        RavoScopedMutex state(&m_StateLock);
        if (m_State != State_Running) {
            if (!m_bHasRun && m_State == State_Stopped) hr = PauseFilters();
            if (SUCCEEDED(hr) && hr != VFW_S_PARTIAL_RENDER) {
                // Five short polls catch filters that cue quickly. Slower ones are left to the
                // worker, so the caller is not held up.
                hr = RunFilters(5);
                if (hr == VFW_S_STATE_INTERMEDIATE) {
                    hr = S_FALSE;
                } else if (hr == S_OK) {
                    HRESULT check = CheckFilterStates(true, State_Running);
                    if (check == VFW_S_STATE_INTERMEDIATE || check == S_FALSE)
                        hr = S_FALSE;
                    else if (check == VFW_S_CANT_CUE)
                        hr = VFW_S_CANT_CUE;
                }
            }
        }
    }
    RavoScopedMutex translate(&m_TranslateLock);
    if (hr == VFW_S_PARTIAL_RENDER) {
        // Nothing was paused or run: the graph stays where it was instead of
        // waiting for filters that were never asked to move.
        m_TargetState = m_State;
    }
    // Only S_FALSE leaves work for the worker. Failures end the transition as well, or the next
    // Run would be refused as still in progress.
    EndTransition(hr != S_FALSE);
    return hr;
}

// Pauses the filters and returns S_OK only when they have all arrived. Otherwise it answers
// S_FALSE and leaves the worker polling, also for VFW_S_CANT_CUE, which the worker accepts as the
// end.
HRESULT CRavoGraph::ToPause() {
    {
        RavoScopedMutex translate(&m_TranslateLock);
        if (m_TranslateState != TranslateEnd) return E_FAIL;
        if (m_TargetState != State_Paused) {
            m_TranslateState = TranslateStart;
            m_TargetState = State_Paused;
        }
    }
    HRESULT hr = PauseFilters();
    if (FAILED(hr)) {
        {
            // Filters paused before the failure are stopped again: the stop
            // walk skips a graph it believes stopped.
            RavoScopedMutex state(&m_StateLock);
            if (m_State == State_Stopped) m_State = State_Paused;
        }
        ToStop();
        RavoScopedMutex translate(&m_TranslateLock);
        EndTransition(true);
        return hr;
    }
    if (hr == VFW_S_PARTIAL_RENDER) {
        RavoScopedMutex translate(&m_TranslateLock);
        // Nothing was paused, so the target goes back to the present state and no transition stays
        // open.
        m_TargetState = m_State;
        EndTransition(true);
        return hr;
    }
    hr = CheckFilterStates(true, State_Paused);
    RavoScopedMutex translate(&m_TranslateLock);
    EndTransition(hr == S_OK);
    return hr == S_OK ? S_OK : S_FALSE;
}

// Forgets which filters have reached their end, so that the end can be counted afresh after a stop
// or a seek.
void CRavoGraph::ClearEndOfStream() {
    RavoScopedMutex graph(&m_GraphLock);
    for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i) {
        entry->reserved = 0;
        entry->endOfStream = 0;
    }
    m_bCompleteSent = 0;
}

// Unlike ToRun and ToPause, this does not refuse while a transition is open but takes it over by
// changing the target and the transition state.
HRESULT CRavoGraph::ToStop() {
    {
        RavoScopedMutex translate(&m_TranslateLock);
        // A Stop repeated while a stop is pending pulls the worker out of its
        // poll as well, so that it never waits for a stuck filter.
        if (m_TargetState != State_Stopped || m_TranslateState == TranslatePending) {
            m_TranslateState = TranslateStart;
            m_TargetState = State_Stopped;
        }
    }
    // Gives the worker time to leave its poll, so that it does not drive filters during the stop.
    // After kRavoWorkerIdleWaitMs the stop goes ahead regardless.
    for (ULONGLONG start = NowMs();;) {
        {
            RavoScopedMutex translate(&m_TranslateLock);
            if (m_bWorkerIdle) break;
        }
        if (NowMs() - start >= kRavoWorkerIdleWaitMs) break;
        Ravo_Sleep(1);
    }
    HRESULT hr = S_OK;
    {
        RavoScopedMutex state(&m_StateLock);
        if (m_State != State_Stopped) {
            // A running graph is paused before it is stopped. The result is ignored, so the
            // filters are stopped even if the pause failed.
            if (m_State == State_Running) PauseFilters();
            ClearEndOfStream();
            hr = WalkByLevel(u"Stop", [](IBaseFilter* filter, const WCHAR* name) {
                char narrow[101] = {};
                Ravo_WideCharToMultiByte(0, 0, name, -1, narrow, 100, nullptr, nullptr);
                TracePrint(4, "filterStop(%s) begine", narrow);
                ULONGLONG began = Ravo_GetTime();
                HRESULT stopped = filter->Stop();
                TracePrint(4, "filterStop(%s) finished, time_consumed = %lld ms", narrow,
                           static_cast<long long>((Ravo_GetTime() - began) / 1000));
                return stopped;
            });
            if (hr != S_OK) return hr;
            m_State = State_Stopped;
            hr = CheckFilterStates(true, State_Stopped);
            // Filters still moving are left to the worker, which S_FALSE asks for through
            // EndTransition.
            if (hr == VFW_S_STATE_INTERMEDIATE) hr = S_FALSE;
        }
    }
    RavoScopedMutex translate(&m_TranslateLock);
    EndTransition(hr == S_OK);
    return hr;
}

DWORD WINAPI CRavoGraph::WorkerThreadProc(LPVOID param) {
    static_cast<CRavoGraph*>(param)->WorkerLoop();
    return 0;
}

// Sleeps until EndTransition releases the semaphore, then polls the filters until the pending
// transition ends, is replaced or runs out of time.
void CRavoGraph::WorkerLoop() {
    for (;;) {
        {
            RavoScopedMutex translate(&m_TranslateLock);
            m_bWorkerIdle = 1;
        }
        Ravo_WaitForSingleObject(m_hWorkerWake, INFINITE);
        // The flag is read only after a wake, so closing the graph has to release the semaphore as
        // well.
        if (m_bClosing) return;
        LONG translateState;
        {
            RavoScopedMutex translate(&m_TranslateLock);
            m_bWorkerIdle = 0;
            // A wake may come after its transition was ended or replaced. The state is then no
            // longer pending and the loop below is skipped.
            translateState = m_TranslateState;
        }
        ULONGLONG began = NowMs();
        while (translateState == TranslatePending && !m_bClosing) {
            // Read again on each pass, because the target can change while the worker sleeps.
            LONG target = TargetState();
            bool finished = false;
            HRESULT hr;
            if (target == State_Paused) {
                hr = CheckFilterStates(true, State_Paused);
                finished = hr == S_OK || hr == VFW_S_CANT_CUE;
            } else if (target == State_Running) {
                HRESULT run = S_FALSE;
                // ToRun gave up before the filters were cued, so the run itself is still to be
                // done. One poll is enough here because this loop repeats it.
                if (m_State != State_Running) run = RunFilters(1);
                if (m_State == State_Running || run == S_OK) {
                    hr = CheckFilterStates(true, State_Running);
                    finished = hr == S_OK || hr == VFW_S_CANT_CUE;
                }
            } else {
                finished = CheckFilterStates(true, State_Stopped) == S_OK;
            }
            // A filter that never arrives must not keep the transition open
            // forever: the worker gives up and lets GetState report the truth.
            if (!finished && NowMs() - began >= kRavoWorkerPollLimitMs) {
                WriteError(u"the filters did not reach state %d in %d ms", static_cast<int>(target),
                           static_cast<int>(kRavoWorkerPollLimitMs));
                finished = true;
            }
            {
                RavoScopedMutex translate(&m_TranslateLock);
                // Ends the transition only if it is still pending. ToStop may have claimed it
                // during the checks, and its state must not be overwritten.
                if (finished && m_TranslateState == TranslatePending) EndTransition(true);
                translateState = m_TranslateState;
            }
            if (translateState == TranslatePending) Ravo_Sleep(1);
        }
    }
}

// Waits up to msTimeout for an open transition to end, then reports m_State. While the transition
// is still open, that is the last state reached, returned with VFW_S_STATE_INTERMEDIATE. A timeout
// of 0 does not wait, and -1 converts to INFINITE.
STDMETHODIMP CRavoGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
    CheckPointer(pfs, E_POINTER);
    LONG translateState;
    {
        RavoScopedMutex translate(&m_TranslateLock);
        translateState = m_TranslateState;
        // Reset under the same lock that EndTransition is called with, so a transition ending
        // after this point sets the event again and the wait below sees it.
        Ravo_ResetEvent(m_hTranslateDone);
    }
    if (translateState != TranslateEnd) {
        if (msTimeout != 0)
            Ravo_WaitForSingleObject(m_hTranslateDone, static_cast<DWORD>(msTimeout));
        RavoScopedMutex translate(&m_TranslateLock);
        translateState = m_TranslateState;
    }
    LONG state = m_State;
    *pfs = state;
    if (translateState != TranslateEnd) return VFW_S_STATE_INTERMEDIATE;
    // A paused graph is checked afresh, because a flushed renderer can be waiting for a sample
    // again although the transition is over.
    return state == State_Paused ? CheckFilterStates(true, State_Paused) : S_OK;
}

// Returns without waiting for slow filters. S_FALSE means the worker carries on after this
// operation has ended.
STDMETHODIMP CRavoGraph::Run() {
    HRESULT hr = BeginOperation(GO_Run);
    if (FAILED(hr)) return hr;
    hr = ToRun();
    EndOperation(hr, true);
    return hr;
}

STDMETHODIMP CRavoGraph::Pause() {
    HRESULT hr = BeginOperation(GO_Pause);
    if (FAILED(hr)) return hr;
    hr = ToPause();
    EndOperation(hr, true);
    return hr;
}

// Takes the guard through BeginStopOperation, not the BeginOperation used by Run and Pause.
STDMETHODIMP CRavoGraph::Stop() {
    HRESULT hr = BeginStopOperation();
    if (FAILED(hr)) return hr;
    hr = ToStop();
    EndOperation(hr, true);
    return hr;
}

// Works only on a stopped graph: pauses it so that the filters cue, waits for them, stops it again
// and then seeks to the current position.
STDMETHODIMP CRavoGraph::StopWhenReady() {
    HRESULT hr = BeginOperation(GO_StopWhenReady);
    if (FAILED(hr)) return hr;
    OAFilterState state = State_Stopped;
    bool needSeek = false;
    hr = GetState(0, &state);
    if (SUCCEEDED(hr)) {
        if (hr == VFW_S_STATE_INTERMEDIATE || state != State_Stopped) {
            hr = VFW_E_WRONG_STATE;
        } else {
            hr = ToPause();
            if (SUCCEEDED(hr)) {
                hr = E_FAIL;
                // Up to 300 polls of 10 ms allow about three seconds. VFW_S_CANT_CUE is waited on
                // as well, and E_FAIL stands if the filters do not get ready.
                for (int poll = 0; poll < 300; ++poll) {
                    HRESULT now = GetState(0, &state);
                    if (now == VFW_S_STATE_INTERMEDIATE || now == VFW_S_CANT_CUE) {
                        Ravo_Sleep(10);
                    } else if (SUCCEEDED(now)) {
                        hr = S_OK;
                        break;
                    }
                }
            }
            ToStop();
            needSeek = true;
        }
    }
    // The operation must end before the seek, because SetPositions takes the guard for itself.
    EndOperation(hr, false);
    if (needSeek) {
        LONGLONG position = 0;
        // Flag 1 is AM_SEEKING_AbsolutePositioning. The outcome of this seek does not change the
        // returned code.
        if (SUCCEEDED(GetCurrentPosition(&position))) SetPositions(&position, 1, nullptr, 0);
    }
    return hr;
}
