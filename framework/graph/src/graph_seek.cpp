// Seeking and rate: forwarded members, and the two procedures that settle
// the graph, reposition every renderer and bring the graph back.
#include "graph.h"

namespace {

// Polls that wait for filters end after this many passes (about a
// millisecond each) rather than never.
constexpr DWORD kSeekPollLimit = 30000;
// A seek that leaves the graph paused or stopped waits for the renderers to
// settle on their new pictures, for about half a second at most.
constexpr DWORD kSettlePollLimit = 500;

// Carries the arguments of SetPositions through the untyped context of WalkSeekingRenderers. The
// pointers are the caller's own, so a time that a renderer writes back lands directly in the
// caller's variable.
struct PositionArgs {
    LONGLONG* current;
    DWORD currentFlags;
    LONGLONG* stop;
    DWORD stopFlags;
};

HRESULT CallSetPositions(IMediaSeeking* seeking, void* context) {
    auto* a = static_cast<PositionArgs*>(context);
    return seeking->SetPositions(a->current, a->currentFlags, a->stop, a->stopFlags);
}

HRESULT CallSetRate(IMediaSeeking* seeking, void* context) {
    return seeking->SetRate(*static_cast<double*>(context));
}

}  // namespace

// Finds the interface on first use, keeps it in *target and hands out an extra reference that the
// caller must release. That reference keeps the object alive once m_GraphLock is dropped, so the
// forwarded call itself needs no lock.
template <class T>
HRESULT CRavoGraph::ForwardSeeking(T** target, REFIID riid, T** held) {
    RavoScopedMutex hold(&m_GraphLock);
    if (!*target) {
        T* found = nullptr;
        HRESULT hr = FindInterface(riid, reinterpret_cast<void**>(&found));
        if (FAILED(hr)) return hr;
        // Success with a null pointer counts as a missing interface, so a null is not cached and
        // the next call searches again.
        if (!found) return E_NOINTERFACE;
        *target = found;
    }
    *held = *target;
    (*held)->AddRef();
    return S_OK;
}

// Defines a member that borrows the interface through ForwardSeeking, calls the same method on it
// and gives the reference back. If the lookup fails, the output arguments are left untouched.
#define RAVO_FORWARD_SEEK(Itf, field, Method, Params, Args)           \
    STDMETHODIMP CRavoGraph::Method Params {                          \
        Itf* target = nullptr;                                        \
        HRESULT hr = ForwardSeeking<Itf>(&field, IID_##Itf, &target); \
        if (FAILED(hr)) return hr;                                    \
        hr = target->Method Args;                                     \
        target->Release();                                            \
        return hr;                                                    \
    }

RAVO_FORWARD_SEEK(IMediaSeeking, m_pSeeking, GetCapabilities, (DWORD * a), (a))
RAVO_FORWARD_SEEK(IMediaSeeking, m_pSeeking, CheckCapabilities, (DWORD * a), (a))
RAVO_FORWARD_SEEK(IMediaSeeking, m_pSeeking, GetDuration, (LONGLONG * a), (a))
RAVO_FORWARD_SEEK(IMediaSeeking, m_pSeeking, GetStopPosition, (LONGLONG * a), (a))
RAVO_FORWARD_SEEK(IMediaSeeking, m_pSeeking, GetPositions, (LONGLONG * a, LONGLONG* b), (a, b))
RAVO_FORWARD_SEEK(IMediaSeeking, m_pSeeking, GetAvailable, (LONGLONG * a, LONGLONG* b), (a, b))
RAVO_FORWARD_SEEK(IMediaSeeking, m_pSeeking, GetRate, (double* a), (a))

RAVO_FORWARD_SEEK(IMediaPosition, m_pPosition, get_Duration, (REFTIME * a), (a))
RAVO_FORWARD_SEEK(IMediaPosition, m_pPosition, put_CurrentPosition, (REFTIME a), (a))
RAVO_FORWARD_SEEK(IMediaPosition, m_pPosition, get_CurrentPosition, (REFTIME * a), (a))
RAVO_FORWARD_SEEK(IMediaPosition, m_pPosition, get_StopTime, (REFTIME * a), (a))
RAVO_FORWARD_SEEK(IMediaPosition, m_pPosition, put_StopTime, (REFTIME a), (a))
RAVO_FORWARD_SEEK(IMediaPosition, m_pPosition, get_PrerollTime, (REFTIME * a), (a))
RAVO_FORWARD_SEEK(IMediaPosition, m_pPosition, put_PrerollTime, (REFTIME a), (a))
RAVO_FORWARD_SEEK(IMediaPosition, m_pPosition, put_Rate, (double a), (a))
RAVO_FORWARD_SEEK(IMediaPosition, m_pPosition, get_Rate, (double* a), (a))
RAVO_FORWARD_SEEK(IMediaPosition, m_pPosition, CanSeekForward, (LONG * a), (a))
RAVO_FORWARD_SEEK(IMediaPosition, m_pPosition, CanSeekBackward, (LONG * a), (a))

HRESULT CRavoGraph::EnterSeekOperation(RavoGraphOperation op) {
    // A nonzero m_bStep refuses the seek, but this is tested only while no operation is running.
    // Otherwise BeginOperation alone decides.
    if (m_Operation.load() == GO_None) {
        RavoScopedMutex translate(&m_TranslateLock);
        if (m_bStep != 0) return VFW_E_WRONG_STATE;
    }
    return BeginOperation(op);
}

// The guard was taken over by another operation: that one owns it now.
HRESULT CRavoGraph::SeekOperationLost(RavoGraphOperation, HRESULT result) {
    // Turns a success code into E_FAIL, so an interrupted seek is not reported as done.
    // EndOperation is not called on this path, because it would end the operation of the new
    // owner.
    return FAILED(result) ? result : E_FAIL;
}

// Calls one function on the IMediaSeeking of each renderer in list order, stopping at the first
// failure. The result is that of the last renderer called, or E_NOTIMPL if none offers the
// interface. With connectedSinks, connected filters without outputs count as renderers too.
HRESULT CRavoGraph::WalkSeekingRenderers(RavoGraphOperation op, bool connectedSinks,
                                         const WCHAR* failText,
                                         HRESULT (*call)(IMediaSeeking*, void*), void* context,
                                         bool* lost) {
    HRESULT result = E_NOTIMPL;
    *lost = false;
    for (LONG i = 0;; ++i) {
        IMediaSeeking* seeking = nullptr;
        WCHAR name[128] = {};
        {
            // The entry is fetched again by index on each pass, and its interface and name are
            // copied out under the lock. The renderer is then called with this lock released, and
            // the entry is not touched again.
            RavoScopedMutex graph(&m_GraphLock);
            RavoFilterEntry* entry = EntryAt(i);
            if (!entry) break;
            bool renderer = entry->rendererKind != RK_None ||
                            (connectedSinks && entry->outputs == 0 && entry->connectedInputs > 0);
            if (renderer && FAILED(entry->filter->QueryInterface(
                                IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))))
                seeking = nullptr;
            if (entry->name) Ravo_StrncpyW(name, entry->name, 127);
        }
        if (seeking) {
            HRESULT hr = call(seeking, context);
            seeking->Release();
            result = hr;
            if (FAILED(hr)) {
                WriteError(failText, name, static_cast<unsigned>(hr));
                break;
            }
        }
        // Tested after each entry, so the walk stops soon after another operation takes over. A
        // failed call leaves the loop earlier, with *lost still false.
        if (m_Operation.load() != op) {
            *lost = true;
            break;
        }
    }
    return result;
}

// Returns false only when the guard was lost. True can also mean that the polls ran out, after
// about 30 seconds, so callers check the filter states themselves afterwards.
bool CRavoGraph::AwaitTransitionEnd(RavoGraphOperation op) {
    for (DWORD waited = 0; waited < kSeekPollLimit; ++waited) {
        if (m_Operation.load() != op) return false;
        {
            RavoScopedMutex translate(&m_TranslateLock);
            if (m_TranslateState == TranslateEnd) return true;
        }
        Ravo_Sleep(1);
    }
    return true;
}

// Returns false only when the guard was lost; otherwise the outcome is in *status. Without check,
// the state named by want is not compared, and it is enough that no filter is still moving. The
// first test comes before any sleep: a limit of 500 gives up to 501 tests and 500 sleeps.
bool CRavoGraph::AwaitFilterState(RavoGraphOperation op, bool check, FILTER_STATE want, DWORD limit,
                                  HRESULT* status) {
    for (DWORD waited = 0;; ++waited) {
        if (m_Operation.load() != op) return false;
        *status = CheckFilterStates(check, want);
        if (*status == S_OK || *status == VFW_S_CANT_CUE) return true;
        if (waited >= limit) {
            *status = VFW_S_STATE_INTERMEDIATE;
            return true;
        }
        Ravo_Sleep(1);
    }
}

// Pauses a running graph, repositions the renderers, updates the start times and runs the graph
// again. A graph that was paused or stopped keeps its state and is only given a short time to
// settle.
STDMETHODIMP CRavoGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                      DWORD dwStopFlags) {
    const RavoGraphOperation op = GO_SetPosition;
    HRESULT hr = EnterSeekOperation(op);
    if (FAILED(hr)) return hr;
    auto lost = [this] { return m_Operation.load() != GO_SetPosition; };
    LONG oldState = m_State;
    // S_FALSE means the worker thread is still finishing the pause. Other results need no wait
    // here, since the filter states are tested below.
    if (oldState == State_Running && ToPause() == S_FALSE) AwaitTransitionEnd(op);
    if (lost()) return SeekOperationLost(op, E_FAIL);
    // The filters must agree on paused or on stopped. If one is paused and another stopped, and
    // both answer S_OK, both checks give S_FALSE and the seek fails with E_FAIL.
    hr = CheckFilterStates(true, State_Paused);
    if (hr == S_FALSE) hr = CheckFilterStates(true, State_Stopped);
    if (hr != S_OK && hr != VFW_S_CANT_CUE && hr != VFW_S_STATE_INTERMEDIATE) {
        EndOperation(hr, false);
        return hr == S_FALSE ? E_FAIL : hr;
    }

    // Only an absolute position moves the bookkeeping as it stands; a
    // relative one is added to the position before the seek, and none at
    // all leaves it alone.
    DWORD positioning = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    bool moves = pCurrent && positioning != AM_SEEKING_NoPositioning;
    bool relative = positioning == AM_SEEKING_RelativePositioning;
    bool returnsTime = (dwCurrentFlags & AM_SEEKING_ReturnTime) != 0;
    LONGLONG before = 0;
    // The position has to be read before the renderers move, because a relative seek is counted
    // from it. If it cannot be read, the last start time stands in.
    if (moves && relative && FAILED(GetCurrentPos(&before, false, false))) {
        RavoScopedMutex state(&m_StateLock);
        before = m_StartTime;
    }
    LONGLONG asked = moves ? *pCurrent : 0;
    REFERENCE_TIME savedStart;
    {
        RavoScopedMutex state(&m_StateLock);
        // Kept so that a failed walk can put the old start time back. E_NOTIMPL from a graph
        // without seeking renderers counts as such a failure.
        savedStart = m_StartTime;
        if (moves) m_StartTime = relative ? before + asked : asked;
    }

    PositionArgs args{pCurrent, dwCurrentFlags, pStop, dwStopFlags};
    bool walkLost = false;
    HRESULT result =
        WalkSeekingRenderers(op, true, u"%ls Fileter: SetPositions of IMediaSeeking failed 0x%x",
                             CallSetPositions, &args, &walkLost);
    {
        RavoScopedMutex state(&m_StateLock);
        if (FAILED(result)) {
            m_StartTime = savedStart;
        } else {
            if (moves) {
                // After the walk, *pCurrent holds an absolute time unless the seek was relative
                // and no time was asked back. In that case it still holds the offset: with before
                // at 5000000 and an offset of 1000000, now must be 6000000.
                LONGLONG now = *pCurrent;
                if (relative && !returnsTime) now = before + asked;
                m_StartTime = now;
                {
                    RavoScopedMutex record(&m_LastSampleLock);
                    if (m_SampleCount != 0) ResetLastSample();
                    m_StartCalcTime = now;
                }
                // The renderers play to their end again: a looping player
                // seeks back at the completion and waits for the next one.
                ClearEndOfStream();
            }
            // Also done when only the stop position changed. The new segment makes the next
            // RunFilters wait for cued filters again and start them without the resume offset.
            m_SegmentStartTime = m_StartTime;
            m_bNewSegment = 1;
        }
    }
    // Reported only after the bookkeeping is settled, so m_StartTime agrees with what the
    // renderers were told.
    if (walkLost) return SeekOperationLost(op, result);

    HRESULT status = S_OK;
    if (oldState != State_Running) {
        // A renderer flushed by the seek answers intermediate until the new
        // position's first sample (or the end) reaches it.
        HRESULT settled = S_OK;
        // The settled status is dropped: a renderer that needs longer than the limit does not make
        // the seek fail.
        if (!AwaitFilterState(op, false, State_Paused, kSettlePollLimit, &settled))
            return SeekOperationLost(op, result);
    } else {
        if (lost()) return SeekOperationLost(op, result);
        // Reached after a failed walk as well, so a graph that was running is started again at its
        // old start time.
        status = ToRun();
        if (status == S_FALSE &&
            !AwaitFilterState(op, true, State_Running, kSeekPollLimit, &status))
            return SeekOperationLost(op, result);
    }
    EndOperation(S_OK, false);
    // The result of the walk takes precedence; the status of the restart is returned only when the
    // walk gave S_OK.
    return result != S_OK ? result : status;
}

// Stops the graph, sets the renderers to the current position, gives them the new rate and returns
// the graph to its earlier state.
STDMETHODIMP CRavoGraph::SetRate(double dRate) {
    const RavoGraphOperation op = GO_SetRate;
    HRESULT hr = EnterSeekOperation(op);
    if (FAILED(hr)) return hr;
    auto lost = [this] { return m_Operation.load() != GO_SetRate; };
    // Ends the operation with the same code it returns. It is meant for exits where the guard is
    // still held; a lost guard goes through SeekOperationLost instead.
    auto leave = [this](HRESULT answer) {
        EndOperation(answer, false);
        return answer;
    };
    LONG oldState = m_State;
    double oldRate = 1.0;
    LONGLONG position = 0;
    // Both values are read before the stop: the old rate for undoing a partial change, the
    // position for placing the renderers again.
    hr = GetRate(&oldRate);
    if (SUCCEEDED(hr)) hr = GetCurrentPosition(&position);
    if (FAILED(hr)) return leave(hr);
    if (lost()) return SeekOperationLost(op, E_FAIL);
    hr = ToStop();
    if (FAILED(hr)) return leave(hr);
    if (!AwaitTransitionEnd(op)) return SeekOperationLost(op, E_FAIL);
    hr = CheckFilterStates(true, State_Stopped);
    if (hr != S_OK) return leave(hr);

    // Only the current position is set. The null stop time with AM_SEEKING_NoPositioning leaves
    // the stop position as it is.
    PositionArgs args{&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning};
    bool walkLost = false;
    HRESULT result =
        WalkSeekingRenderers(op, false, u"%ls Fileter: SetPositions of IMediaSeeking failed 0x%x",
                             CallSetPositions, &args, &walkLost);
    if (walkLost) return SeekOperationLost(op, result);
    if (SUCCEEDED(result)) {
        result =
            WalkSeekingRenderers(op, false, u"%ls Fileter: SetRate of IMediaSeeking failed 0x%x",
                                 CallSetRate, &dRate, &walkLost);
        if (walkLost) return SeekOperationLost(op, result);
        if (FAILED(result)) {
            // The walk ends at the first refusal, so earlier renderers may already have the new
            // rate. The old rate is sent round again to bring them back in line.
            HRESULT back = WalkSeekingRenderers(
                op, false, u"%ls Fileter: SetRate of IMediaSeeking failed 0x%x", CallSetRate,
                &oldRate, &walkLost);
            if (walkLost) return SeekOperationLost(op, result);
            // If the old rate is refused too, the graph stays stopped instead of running with
            // mixed rates.
            if (FAILED(back) && back != E_NOTIMPL) return leave(result);
        } else {
            RavoScopedMutex state(&m_StateLock);
            m_bNewSegment = 1;
            m_SegmentStartTime = m_StartTime;
        }
    }

    if (lost()) return SeekOperationLost(op, result);
    HRESULT status = S_OK;
    // A graph that was stopped needs nothing more. The others are brought back even when the rate
    // was refused, as long as the old one could be restored.
    if (oldState == State_Running || oldState == State_Paused) {
        FILTER_STATE want = oldState == State_Running ? State_Running : State_Paused;
        status = want == State_Running ? ToRun() : ToPause();
        if (status == S_FALSE && !AwaitFilterState(op, true, want, kSeekPollLimit, &status))
            return SeekOperationLost(op, result);
    }
    EndOperation(S_OK, false);
    return result != S_OK ? result : status;
}
