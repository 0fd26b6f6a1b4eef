// The stream-job source's base filter and its buffering monitor.
#include "url_reader.h"

#include "buffer_monitor.h"
#include "linkfetch/linkfetch.h"

namespace {
// Pauses and runs the graph according to how far the download is ahead of playback. Connecting the
// output pin stores the graph's interfaces and may start a thread, whose loop reads position and
// progress once a period, asks DecideMonitorStep and acts through Notify. StopBufferMonitor ends
// that thread and must come before the interfaces go. m_graphLock guards the interfaces,
// m_monitorLock the thread and its stop flag. Graph times come in units of 100 ns, 10000 to the
// millisecond.
constexpr LONGLONG kUnitsPerMs = 10000;
}

void SetDefaultStreamType(CMediaType* type) {
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Stream);
    type->SetSubtype(&GUID_NULL);
    type->bFixedSizeSamples = FALSE;
    type->bTemporalCompression = TRUE;
    type->lSampleSize = 0;
}

CVqUrlReader::CVqUrlReader(LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(NAME("CVqUrlReader"), outer, &m_csFilter, clsid) {
    SetDefaultStreamType(&m_mtOut);
    m_pPin = new (std::nothrow) CVqUrlOutputPin(this, &m_csFilter, phr, &m_stream);
    if (!m_pPin && phr) *phr = E_OUTOFMEMORY;
}

CVqUrlReader::~CVqUrlReader() {
    // Joined first, as the thread uses this object. A derived class's overrides are already gone
    // here, so a class that overrides the hooks must stop the monitor in its own destructor.
    StopBufferMonitor();
    delete m_pPin;
}

CBasePin* CVqUrlReader::GetPin(int n) { return n == 0 ? m_pPin : nullptr; }

STDMETHODIMP CVqUrlReader::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    // The graph's pointers hold no references, so the thread must be done with them before the
    // graph is left.
    if (!graph) StopBufferMonitor();
    return CBaseFilter::JoinFilterGraph(graph, name);
}

void CVqUrlReader::OnOutputConnected(IPin* receivingPin) {
    bool watch = m_networkKind.load() == 0;
    // With another network kind, the parameter alone gets the control interface stored for Notify,
    // but no monitor is started.
    if (!watch && !m_monitorParam.load()) return;
    StopBufferMonitor();  // earlier interfaces go before new ones are stored
    IFilterGraph* graph = GetFilterGraph();
    if (!graph) return;
    std::lock_guard<std::mutex> g(m_graphLock);
    IMediaControl* control = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)))) {
        m_pControl = control;
        control->Release();
    }
    if (!watch) return;
    IMediaSeeking* seeking = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
        m_pSeeking = seeking;
        seeking->Release();
    }
    PIN_INFO info = {};
    if (receivingPin && SUCCEEDED(receivingPin->QueryPinInfo(&info)) && info.pFilter) {
        // This reference is kept until ReleaseGraphInterfaces. A splitter without the interface
        // leaves null, and the monitor then estimates from bytes.
        info.pFilter->QueryInterface(IID_ISplitterTimeInfo, reinterpret_cast<void**>(&m_pTimeInfo));
        info.pFilter->Release();
    }
    StartBufferMonitor();
}

void CVqUrlReader::StartBufferMonitor() {
    std::lock_guard<std::mutex> g(m_monitorLock);
    if (m_monitorRunning.load()) return;
    // Assigning to a std::thread that is still joinable would terminate the process.
    if (m_monitor.joinable()) m_monitor.join();  // ended by itself
    m_monitorStop = false;
    m_monitorRunning = true;
    m_monitor = std::thread([this] {
        BufferMonitorProc();
        m_monitorRunning = false;
    });
}

void CVqUrlReader::StopBufferMonitor() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> g(m_monitorLock);
        m_monitorStop = true;
        // Moved out so that the join happens without the lock, which WaitCycle needs in order to
        // see the stop flag.
        thread = std::move(m_monitor);
    }
    m_monitorWake.notify_all();
    if (thread.joinable()) thread.join();
    ReleaseGraphInterfaces();
}

bool CVqUrlReader::BufferMonitorRunning() const { return m_monitorRunning.load(); }

void CVqUrlReader::ReleaseGraphInterfaces() {
    std::lock_guard<std::mutex> g(m_graphLock);
    if (m_pTimeInfo) m_pTimeInfo->Release();
    m_pTimeInfo = nullptr;
    m_pSeeking = nullptr;
    m_pControl = nullptr;
}

bool CVqUrlReader::WaitCycle() {
    std::unique_lock<std::mutex> g(m_monitorLock);
    // The wait yields the stop flag, hence the negation: a period that simply runs out answers
    // true.
    return !m_monitorWake.wait_for(g, std::chrono::milliseconds(m_periodMs.load()),
                                   [&] { return m_monitorStop; });
}

// Call with m_graphLock held. A stopped filter has state 0, so a stopped graph is never started
// from here.
bool CVqUrlReader::MayDriveGraph() { return m_playState.load() == 2 && m_pControl && m_State; }

HRESULT CVqUrlReader::DataSize(LONGLONG* total, LONGLONG* buffered) {
    m_stream.Size(buffered);
    *total = m_stream.Size(nullptr);
    return S_OK;
}

int CVqUrlReader::Notify(int hold, int timeout, int speedup) {
    // Acts only on a change: a second hold in a row answers 0 without a call or an event.
    if (m_holdState.exchange(hold) == hold) return 0;
    HRESULT hr = S_OK;
    bool called = false;
    if (!hold) SendStreamingEvent(STREAMING_EVENT_GO);
    {
        std::lock_guard<std::mutex> g(m_graphLock);
        if (MayDriveGraph()) {
            hr = hold ? m_pControl->Pause() : m_pControl->Run();
            called = true;
            // S_FALSE means the change of state is still under way. With a timeout the answer
            // becomes 1 if it is unfinished after the wait, otherwise 0.
            if (hr == S_FALSE && timeout > 0) {
                OAFilterState state;
                hr = m_pControl->GetState(timeout, &state) == VFW_S_STATE_INTERMEDIATE ? 1 : 0;
            }
        }
    }
    if (hold) SendStreamingEvent(STREAMING_EVENT_HOLD);
    if (speedup) Speedup();
    return called ? hr : 0;
}

void CVqUrlReader::BufferMonitorProc() {
    LONGLONG duration = 0, position = 0, bufferedMs = 0;
    while (WaitCycle()) {
        {
            std::lock_guard<std::mutex> g(m_graphLock);
            if (m_pSeeking) {
                if (duration == 0) {
                    LONGLONG d = 0;
                    // The duration is read once; until it is known, each cycle ends here and tries
                    // again.
                    if (FAILED(m_pSeeking->GetDuration(&d)) || d <= 0) continue;
                    duration = d / kUnitsPerMs;
                    // Less than a millisecond, such as 9999 units, rounds to 0 and ends the
                    // monitor.
                    if (duration < 1) return;
                }
                LONGLONG p = 0;
                if (SUCCEEDED(m_pSeeking->GetCurrentPosition(&p))) position = p / kUnitsPerMs;
            }
        }
        LONGLONG total = 0, buffered = 0;
        if (FAILED(DataSize(&total, &buffered))) continue;
        // In the excluded cases DecideMonitorStep answers before it looks at bufferedMs, so the
        // splitter need not be asked.
        if (position >= kMonitorStartMs && !(total > 0 && buffered >= total)) {
            std::lock_guard<std::mutex> g(m_graphLock);
            // Goes into the query as the byte count and is read back as milliseconds; if the query
            // fails, the previous bufferedMs stands.
            LONGLONG t = buffered;
            if (!m_pTimeInfo)
                bufferedMs = BufferedTimeByBytes(duration, total, buffered);
            else if (SUCCEEDED(m_pTimeInfo->Query(SPLITTER_TIME_BUFFERED, &t, nullptr)))
                bufferedMs = t;
        }
        // m_graphLock is free again here, which Notify needs because it takes that lock itself.
        switch (DecideMonitorStep(position, bufferedMs, total, buffered)) {
            case MonitorStep::Go:
                Notify(0, 0, 0);
                break;
            case MonitorStep::GoAndFinish:
                Notify(0, 0, 0);
                // Reports the whole duration as buffered, since bufferedMs was not updated in this
                // cycle.
                SendStreamingTime(static_cast<int>(duration), static_cast<int>(duration));
                return;
            case MonitorStep::Hold:
                Notify(1, 0, 1);
                break;
            case MonitorStep::Keep:
                break;
        }
        if (position >= kMonitorStartMs)
            SendStreamingTime(static_cast<int>(bufferedMs), static_cast<int>(duration));
    }
}
