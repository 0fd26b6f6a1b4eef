/*
 * A scripted filter for graph tests: it logs the calls that drive it, answers with results set by
 * the test, and changes its state only when the scripted result is a success. The interfaces it
 * offers are chosen by flags and served by small parts that it owns, or by an object the test puts
 * in. End-of-stream reports go to the graph from threads of their own, and these have to be joined
 * before the filter goes away. One lock guards the clock, the graph membership and the list of
 * report threads.
 */
#include "mock_filter.h"

#include <algorithm>

#include "mock_parts.h"
#include "mock_pin.h"

// Goes up in the constructor and down in the destructor, so a test can tell whether a filter was
// leaked.
std::atomic<int> MockFilter::liveObjects{0};

void MockLog::Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.push_back(line);
}

// Hands out a copy, so the caller can walk it while other threads go on logging.
std::vector<std::string> MockLog::Calls() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

// Entries have the form "name:call". For "Pause", the entry "video:Pause" yields "video"; the
// whole text after the colon must match.
std::vector<std::string> MockLog::Order(const std::string& call) {
    std::vector<std::string> names;
    for (const std::string& line : Calls()) {
        size_t colon = line.find(':');
        if (line.substr(colon + 1) == call) names.push_back(line.substr(0, colon));
    }
    return names;
}

void MockLog::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.clear();
}

// Holds one of each optional interface, whether or not the flags offer it; QueryInterface decides
// what is visible.
struct MockFilter::Parts {
    MockBasicAudio audio;
    MockBasicVideo video;
    MockVideoWindow window;
    MockSeeking seeking;
    MockClockPart clock;
};

MockFilter* MockFilter::Create(const char* name, int inputs, int outputs, unsigned offers,
                               MockLog* log) {
    MockFilter* f = new MockFilter(name, offers, log);
    // Input pins come before output pins in the list, and enumeration follows that order.
    for (int i = 0; i < inputs; ++i) f->m_pins.push_back(new MockPin(f, PINDIR_INPUT, u"In"));
    for (int i = 0; i < outputs; ++i) f->m_pins.push_back(new MockPin(f, PINDIR_OUTPUT, u"Out"));
    return f;
}

MockFilter::MockFilter(const char* n, unsigned offers, MockLog* log)
    : name(n), m_offers(offers), m_log(log), m_parts(new Parts) {
    // The parts need the way back to the filter they belong to.
    m_parts->audio.owner = m_parts->video.owner = m_parts->window.owner = m_parts->seeking.owner =
        m_parts->clock.owner = this;
    liveObjects++;
}

MockFilter::~MockFilter() {
    // The report threads hold a bare pointer to this filter, so they end before anything is torn
    // down.
    JoinReports();
    for (MockPin* pin : m_pins) delete pin;
    if (m_clock) m_clock->Release();
    delete m_parts;
    liveObjects--;
}

void MockFilter::Log(const char* call) {
    // A filter created without a log, such as one kept outside the graph, simply records nothing.
    if (m_log) m_log->Add(name + ":" + call);
}

STDMETHODIMP MockFilter::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // The test's hook is asked first, so it can replace a part or add an interface that the flags
    // do not cover.
    IUnknown* p = extraInterface ? extraInterface(riid) : nullptr;
    if (p) {
        // answered by the test's own object
    } else if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter ||
               riid == IID_IPersist)
        p = static_cast<IBaseFilter*>(this);
    else if (riid == IID_IBasicAudio && (m_offers & kOfferBasicAudio))
        p = &m_parts->audio;
    else if (riid == IID_IBasicVideo && (m_offers & (kOfferBasicVideo | kOfferBasicVideo2)))
        p = static_cast<IBasicVideo*>(&m_parts->video);
    else if (riid == IID_IBasicVideo2 && (m_offers & kOfferBasicVideo2))
        p = &m_parts->video;
    else if (riid == IID_IVideoWindow && (m_offers & kOfferVideoWindow))
        p = &m_parts->window;
    else if (riid == IID_IMediaSeeking && (m_offers & kOfferSeeking))
        p = &m_parts->seeking;
    else if (riid == IID_IReferenceClock && (m_offers & kOfferClock))
        p = &m_parts->clock;
    else if (riid == IID_IFileSinkFilter && (m_offers & kOfferFileSink))
        p = static_cast<IBaseFilter*>(this);  // only ever asked whether it answers
    if (!p) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = p;
    // The reference is counted on the filter even when a part or the test's object answers, so the
    // filter lives as long as any of these is held.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) MockFilter::AddRef() { return ++m_ref; }

STDMETHODIMP_(ULONG) MockFilter::Release() {
    ULONG n = --m_ref;
    if (n == 0) delete this;
    return n;
}

STDMETHODIMP MockFilter::GetClassID(CLSID* pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = GUID_NULL;
    return S_OK;
}

STDMETHODIMP MockFilter::Stop() {
    Log("Stop");
    // Imitates a streaming thread that reports while it is being stopped: Stop does not return
    // until Notify has.
    if (script.reportOnStop) {
        SendEndOfStream();
        JoinReports();
    }
    HRESULT hr = script.stopResult;
    // A scripted failure leaves the old state in place; Pause and Run keep to the same rule.
    if (SUCCEEDED(hr)) state = State_Stopped;
    return hr;
}

STDMETHODIMP MockFilter::Pause() {
    // Logged before the delay, so a test can see from the log that a slow Pause has begun.
    Log("Pause");
    if (int delay = script.pauseDelayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    HRESULT hr = script.pauseResult;
    if (SUCCEEDED(hr)) state = State_Paused;
    return hr;
}

STDMETHODIMP MockFilter::Run(REFERENCE_TIME tStart) {
    Log("Run");
    HRESULT hr = script.runResult;
    if (SUCCEEDED(hr)) {
        // Stored before the state changes, so a thread that sees State_Running also finds the
        // start time.
        runStart = tStart;
        state = State_Running;
    }
    return hr;
}

// Does not wait, whatever timeout is given. A positive script value counts down: with 2, two calls
// answer intermediate and the third S_OK. A negative value never runs out. The state itself is
// filled in either way.
STDMETHODIMP MockFilter::GetState(DWORD, FILTER_STATE* State) {
    if (!State) return E_POINTER;
    *State = state;
    stateCalls++;
    int left = script.intermediate;
    if (left < 0) return VFW_S_STATE_INTERMEDIATE;
    if (left > 0) {
        script.intermediate = left - 1;
        return VFW_S_STATE_INTERMEDIATE;
    }
    // Checked after the countdown, so a live source can be intermediate for a while first. In
    // other states it answers S_OK.
    if (script.cantCue && state == State_Paused) return VFW_S_CANT_CUE;
    return S_OK;
}

STDMETHODIMP MockFilter::SetSyncSource(IReferenceClock* pClock) {
    // Counts refused and null clocks too, which lets a test tell "given null" from "never called".
    syncCalls++;
    HRESULT hr = script.syncResult;
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> hold(m_lock);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot drop its last reference in between.
    if (pClock) pClock->AddRef();
    if (m_clock) m_clock->Release();
    m_clock = pClock;
    return S_OK;
}

STDMETHODIMP MockFilter::GetSyncSource(IReferenceClock** pClock) {
    if (!pClock) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    *pClock = m_clock;
    if (m_clock) m_clock->AddRef();
    return S_OK;
}

// Returns the pointer without a reference; it is meant for comparing.
IReferenceClock* MockFilter::Clock() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_clock;
}

bool MockFilter::InGraph() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_graph != nullptr;
}

namespace {

// Walks the filter's pins by index and holds a reference to the filter, so the pins stay valid
// while the enumerator lives.
class MockEnumPins final : public IEnumPins {
public:
    explicit MockEnumPins(MockFilter* filter, int position = 0)
        : m_filter(filter), m_position(position) {
        m_filter->AddRef();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumPins) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --m_ref;
        if (n == 0) {
            m_filter->Release();
            delete this;
        }
        return n;
    }
    STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override {
        ULONG n = 0;
        while (n < count && m_position < m_filter->PinCount()) {
            pins[n] = m_filter->PinAt(m_position++);
            // The caller receives a reference with each pin.
            pins[n++]->AddRef();
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // May move past the end. With 2 pins, Skip(3) from the start answers S_FALSE, and Next
        // then returns no pins until Reset.
        m_position += static_cast<int>(count);
        return m_position <= m_filter->PinCount() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumPins** out) override {
        *out = new MockEnumPins(m_filter, m_position);
        return S_OK;
    }

private:
    MockFilter* m_filter;
    int m_position;
    std::atomic<ULONG> m_ref{1};
};

}  // namespace

STDMETHODIMP MockFilter::EnumPins(IEnumPins** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = new MockEnumPins(this);
    return S_OK;
}

STDMETHODIMP MockFilter::FindPin(LPCWSTR, IPin**) { return E_NOTIMPL; }

STDMETHODIMP MockFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    std::copy(std::begin(m_graphName), std::end(m_graphName), pInfo->achName);
    pInfo->pGraph = m_graph;
    // The caller gets a reference to the graph and has to release it; outside a graph the pointer
    // is null.
    if (m_graph) m_graph->AddRef();
    return S_OK;
}

// A null graph means leaving: it clears both the graph and the sink. A scripted failure returns
// before anything is changed, so the filter keeps its earlier membership.
STDMETHODIMP MockFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    Log(pGraph ? "Join" : "Leave");
    HRESULT hr = script.joinResult;
    if (FAILED(hr)) return hr;
    IMediaEventSink* sink = nullptr;
    if (pGraph &&
        SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))))
        sink->Release();  // kept without a reference: the graph owns the filter
    // Taken after the query, so the graph is not called while the lock is held.
    std::lock_guard<std::mutex> hold(m_lock);
    m_graph = pGraph;
    m_sink = sink;
    // Clearing the whole buffer provides the terminator. The copy stops one short of
    // MAX_FILTER_NAME, so a longer name is cut, and a null name leaves the text empty.
    std::fill(std::begin(m_graphName), std::end(m_graphName), 0);
    for (size_t i = 0; pName && pName[i] && i + 1 < MAX_FILTER_NAME; ++i) m_graphName[i] = pName[i];
    return S_OK;
}

STDMETHODIMP MockFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

IPin* MockFilter::Input(int i) {
    for (MockPin* pin : m_pins) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        // The index goes down just for pins of the wanted direction, because the second test is
        // not reached for others. Too high an index ends in null.
        if (dir == PINDIR_INPUT && i-- == 0) return pin;
    }
    return nullptr;
}

IPin* MockFilter::Output(int i) {
    for (MockPin* pin : m_pins) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        if (dir == PINDIR_OUTPUT && i-- == 0) return pin;
    }
    return nullptr;
}

// Reports completion from a new thread and returns at once; the caller uses JoinReports to wait
// for it. Outside a graph there is no sink and nothing is sent.
void MockFilter::SendEndOfStream() {
    IMediaEventSink* sink;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        sink = m_sink;
    }
    if (!sink) return;
    IBaseFilter* self = this;
    std::lock_guard<std::mutex> hold(m_lock);
    // The thread calls Notify without holding the filter's lock, so the graph may call back into
    // the filter from there.
    m_reports.emplace_back(
        [sink, self] { sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(self)); });
}

// The list is swapped out under the lock and joined without it; otherwise a report whose Notify
// needs the lock could never finish. A second call finds an empty list and returns.
void MockFilter::JoinReports() {
    std::vector<std::thread> reports;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        reports.swap(m_reports);
    }
    for (std::thread& t : reports) t.join();
}
