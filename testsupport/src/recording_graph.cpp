// The recording stand-in graph.
#include "testsupport/recording_graph.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace testsupport {

RecordingGraph* RecordingGraph::Create(bool withSeeking) { return new RecordingGraph(withSeeking); }

// A filter must forget the graph before its reference goes, since others may keep the filter alive
// after the graph is gone.
RecordingGraph::~RecordingGraph() {
    for (IBaseFilter* f : filters_) {
        f->JoinFilterGraph(nullptr, nullptr);
        f->Release();
    }
}

STDMETHODIMP RecordingGraph::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown has to give the same pointer each time, so it goes through one fixed base of the
    // several that lead to it.
    if (riid == IID_IUnknown || riid == IID_IFilterGraph)
        *ppv = static_cast<IFilterGraph*>(this);
    else if (riid == IID_IMediaControl)
        *ppv = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaSeeking && seeking_)
        *ppv = static_cast<IMediaSeeking*>(this);
    else if (riid == IID_IMediaEventSink)
        *ppv = static_cast<IMediaEventSink*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) RecordingGraph::AddRef() { return ++refs_; }

STDMETHODIMP_(ULONG) RecordingGraph::Release() {
    ULONG n = --refs_;
    // Tests the local copy: the member may change on another thread, and is gone after the delete.
    if (n == 0) delete this;
    return n;
}

STDMETHODIMP RecordingGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (!filter) return E_POINTER;
    {
        // The lock covers just the list. JoinFilterGraph runs outside it, because a filter that
        // calls back into Notify would otherwise block on this non-recursive mutex.
        std::lock_guard<std::mutex> g(lock_);
        filters_.push_back(filter);
    }
    filter->AddRef();
    return filter->JoinFilterGraph(this, name);
}

STDMETHODIMP RecordingGraph::RemoveFilter(IBaseFilter* filter) {
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = std::find(filters_.begin(), filters_.end(), filter);
        // A filter that is not in the list is left alone: it is neither detached nor released.
        if (it == filters_.end()) return E_FAIL;
        filters_.erase(it);
    }
    filter->JoinFilterGraph(nullptr, nullptr);
    filter->Release();
    return S_OK;
}

STDMETHODIMP RecordingGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
    return out->Connect(in, type);
}

// Takes the lock itself, so a caller must not hold it.
void RecordingGraph::Record(const std::string& call) {
    std::lock_guard<std::mutex> g(lock_);
    calls_.push_back(call);
}

// Logs the call and gives the answer the test has set; the filters are not started. Pause works
// the same way, while Stop succeeds whatever that answer is.
STDMETHODIMP RecordingGraph::Run() {
    Record("Run");
    return controlAnswer.load();
}

STDMETHODIMP RecordingGraph::Pause() {
    Record("Pause");
    return controlAnswer.load();
}

STDMETHODIMP RecordingGraph::Stop() {
    Record("Stop");
    return S_OK;
}

// The same answer whatever was called before: paused, with the change still under way. It does not
// wait for the timeout given.
STDMETHODIMP RecordingGraph::GetState(LONG, OAFilterState* state) {
    Record("GetState");
    if (state) *state = State_Paused;
    return VFW_S_STATE_INTERMEDIATE;
}

STDMETHODIMP RecordingGraph::GetDuration(LONGLONG* d) {
    if (!d) return E_POINTER;
    *d = duration.load();
    // The value is written even when the call fails, which it does for a duration of zero or less.
    return *d > 0 ? S_OK : E_FAIL;
}

STDMETHODIMP RecordingGraph::GetCurrentPosition(LONGLONG* p) {
    if (!p) return E_POINTER;
    *p = position.load();
    return S_OK;
}

// Logs a seek only when the flags ask for a new current position: 5000000 becomes "Seek 5000000".
// The stop position is ignored.
STDMETHODIMP RecordingGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) {
    if (current && (currentFlags & AM_SEEKING_PositioningBitsMask))
        Record("Seek " + std::to_string(*current));
    return S_OK;
}

// May come from a streaming thread, hence the lock. The second parameter is not kept.
STDMETHODIMP RecordingGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR) {
    std::lock_guard<std::mutex> g(lock_);
    events_.emplace_back(code, param1);
    return S_OK;
}

std::vector<std::string> RecordingGraph::Calls() const {
    std::lock_guard<std::mutex> g(lock_);
    return calls_;
}

// Compares the whole text, so "Seek" does not count "Seek 5000000".
int RecordingGraph::Count(const std::string& call) const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

std::vector<LONG> RecordingGraph::Events() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<LONG> codes;
    for (const auto& e : events_) codes.push_back(e.first);
    return codes;
}

LONG_PTR RecordingGraph::EventParam(LONG code) const {
    std::lock_guard<std::mutex> g(lock_);
    // Searches from the end, so the latest event with the code wins. The 0 for no such event looks
    // the same as a stored 0.
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
        if (it->first == code) return it->second;
    }
    return 0;
}

// An event that came before the call counts too, since the list is not cleared here. The list is
// checked before the deadline, so even a limit of 0 looks once.
bool RecordingGraph::WaitForEvent(LONG code, int ms) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto codes = Events();
        if (std::find(codes.begin(), codes.end(), code) != codes.end()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Waits for at least count calls since the graph was made, not for that many new ones.
bool RecordingGraph::WaitForCall(const std::string& call, int count, int ms) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Count(call) < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace testsupport
