// How graph events and stream-job callbacks reach the control, and the
// duration and position queries.
#include <climits>

#include "critsec_lock.h"
#include "plovexengine/player.h"

namespace {
// Stream-job event types that report a failure.
bool IsFailureEvent(int type) {
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 6:
        case 7:
        case 8:
            return true;
        default:
            return false;
    }
}
constexpr int kEventLengthKnown = 5;
}  // namespace

// A failure type is answered with -1 and changes nothing in the player. The length-known type lets
// GetDurations show m_durationMs instead of the stream's first value. The variable arguments are
// not read.
int STDMETHODCALLTYPE DShowPlayer::OnStreamingEvent(int type, ...) {
    if (IsFailureEvent(type)) return -1;
    if (type == kEventLengthKnown) m_durationSource = kDurationFromGraph;
    return 0;
}

int STDMETHODCALLTYPE DShowPlayer::OnStreamingInfo(int, INT_PTR, INT_PTR) { return 0; }

// A nonzero second value also stops GetDurations from asking the graph, which it does only while
// m_durationMs is 0.
int STDMETHODCALLTYPE DShowPlayer::OnStreamingTime(int first, int second) {
    m_streamFirstMs = first;
    m_durationMs = second;
    return 0;
}

// The sink is loaded once, so the test and the call use the same pointer even if another thread
// changes the member in between.
void DShowPlayer::SendEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    if (IPlaybackEvent* sink = m_sink.load()) sink->OnPlayerEvent(code, param1, param2);
}

void DShowPlayer::SendNotify(int code, int post) {
    if (IPlaybackEvent* sink = m_sink.load()) sink->OnPlayerNotify(code, post);
}

// The new job gains its reference before the old one loses its own, so setting the same job again
// cannot destroy it. Null just drops the current job.
void DShowPlayer::SetStreamJob(IVqMediaStreaming* job) {
    CritSecLock lock(&m_lock);
    if (job) job->AddRef();
    if (m_streamJob) m_streamJob->Release();
    m_streamJob = job;
}

HRESULT DShowPlayer::GetDurationMs(int* outMs) {
    if (!outMs) return E_POINTER;
    CritSecLock lock(&m_lock);
    if (!m_seeking) return E_UNEXPECTED;
    LONGLONG duration = 0;
    HRESULT hr = m_seeking->GetDuration(&duration);
    if (FAILED(hr)) return hr;
    // Media time counts units of 100 nanoseconds, 10000 to the millisecond: 25000000 becomes 2500.
    // A length that does not fit an int is reported as -1 with a success code.
    LONGLONG ms = duration / 10000;
    *outMs = ms > INT_MAX || ms < INT_MIN ? -1 : static_cast<int>(ms);
    return hr;
}

// The output is written only on success; a failed query leaves the caller's value alone.
HRESULT DShowPlayer::GetPositionMs(int* outMs) {
    if (!outMs) return E_POINTER;
    CritSecLock lock(&m_lock);
    if (!m_seeking) return E_UNEXPECTED;
    LONGLONG position = 0;
    HRESULT hr = m_seeking->GetCurrentPosition(&position);
    if (SUCCEEDED(hr)) *outMs = static_cast<int>(position / 10000);
    return hr;
}

HRESULT DShowPlayer::GetDurations(int* shown, int* graph) {
    // Zero means not known yet. E_NOTIMPL is remembered as -1, which ends the asking, while other
    // failures leave zero so that the next call tries again.
    if (m_durationMs == 0) {
        int ms = 0;
        HRESULT hr = GetDurationMs(&ms);
        if (SUCCEEDED(hr))
            m_durationMs = ms;
        else if (hr == E_NOTIMPL)
            m_durationMs = -1;
    }
    // One read into a local keeps both outputs in agreement, as OnStreamingTime may change the
    // member meanwhile.
    int duration = m_durationMs;
    if (shown)
        *shown = m_durationSource == kDurationFromGraph && duration > 0 ? duration
                                                                        : m_streamFirstMs.load();
    if (graph) *graph = duration;
    return S_OK;
}

// The window and message are kept even without a graph, because OpenMediaLocked hands them to the
// next one it builds.
HRESULT DShowPlayer::SetNotifyWindow(HWND window, UINT message) {
    CritSecLock lock(&m_lock);
    if (window == m_notifyWindow) return S_OK;
    m_notifyWindow = window;
    m_notifyMessage = message;
    if (m_events)
        return m_events->SetNotifyWindow(reinterpret_cast<OAHWND>(window),
                                         static_cast<LONG>(message), 0);
    return S_OK;
}

// Drains the queue without waiting: the time-out is 0, so GetEvent fails once nothing is left and
// the loop ends.
HRESULT DShowPlayer::PumpGraphEvents() {
    IMediaEventEx* events;
    unsigned generation;
    {
        CritSecLock lock(&m_lock);
        events = m_events;
        if (!events) return E_UNEXPECTED;
        // Our own references: a sink may close the medium or release the
        // engine from inside an event.
        events->AddRef();
        // ReleaseGraph raises this number. Comparing it after each event shows whether the sink
        // closed or replaced the graph, and the remaining events of the old one are then not
        // delivered.
        generation = m_graphGeneration;
    }
    // Keeps the player alive for the loop, which still reads m_graphGeneration after the sink has
    // run.
    AddRef();
    HRESULT result = S_OK;
    for (;;) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (FAILED(events->GetEvent(&code, &p1, &p2, 0))) break;
        SendEvent(code, p1, p2);
        // The parameters are freed before the generation test, so the event that closed the graph
        // does not leak its own.
        HRESULT hr = events->FreeEventParams(code, p1, p2);
        if (m_graphGeneration != generation) {
            result = E_UNEXPECTED;
            break;
        }
        if (FAILED(hr)) break;
    }
    events->Release();
    // This may destroy the player, so it comes last and only the local result is used afterwards.
    Release();
    return result;
}

HRESULT DShowPlayer::ForwardWindowEvent(LONG_PTR value) {
    SendEvent(kEventOpenProgress, 0, value);
    return S_OK;
}
