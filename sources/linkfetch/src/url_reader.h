// The stream-job source's base filter: one output pin over the stream, the
// graph's control interfaces and the buffering monitor that pauses and runs
// the graph around gaps in the download.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "baseclasses/amfilter.h"
#include "outside_splitters/splitter_interfaces.h"
#include "job_stream.h"
#include "url_output_pin.h"

// Lock order: m_graphLock, then the graph's locks and the filter lock (a
// hold or go runs the graph under it). Listeners are called with no lock
// held; the monitor is joined with none held.
class CVqUrlReader : public CBaseFilter {
public:
    CVqUrlReader(LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr);
    ~CVqUrlReader() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

    // Called by the pin once IPin::Connect returned.
    virtual void OnOutputConnected(IPin* receivingPin);
    // Signals and joins the monitor, then forgets the graph's interfaces.
    void StopBufferMonitor();
    bool BufferMonitorRunning() const;

    // The hold/go step of the monitor: pauses or runs the graph and tells
    // the listener; answers the control call's result (0 when none was made).
    int Notify(int hold, int timeout, int speedup);

    void SetMonitorPeriod(int ms) { m_periodMs = ms; }  // 910 unless a test shortens it
    HSMIJOB Job() const { return m_stream.Job(); }

protected:
    virtual void BufferMonitorProc();
    // Hooks of the stream-job filter.
    virtual void SendStreamingEvent(int) {}
    virtual void SendStreamingTime(int, int) {}
    virtual HRESULT Speedup() { return S_OK; }
    virtual HRESULT DataSize(LONGLONG* total, LONGLONG* buffered);

    void StartBufferMonitor();
    // True when the graph's control call of a hold or go may be made.
    bool MayDriveGraph();
    // Waits one monitor period; false when the monitor is asked to stop.
    bool WaitCycle();

    CCritSec m_csFilter;
    CJobStream m_stream{this};
    CVqUrlOutputPin* m_pPin = nullptr;
    CMediaType m_mtOut;

    std::atomic<int> m_networkKind{0};
    std::atomic<bool> m_monitorParam{false};  // parameter 51 was set
    std::atomic<int> m_playState{0};
    std::atomic<int> m_holdState{0};

    // The graph's interfaces are kept without references: a filter never
    // keeps its graph alive, and it forgets them when it leaves the graph.
    mutable std::mutex m_graphLock;
    IMediaControl* m_pControl = nullptr;
    IMediaSeeking* m_pSeeking = nullptr;
    ISplitterTimeInfo* m_pTimeInfo = nullptr;  // referenced

private:
    void ReleaseGraphInterfaces();

    std::mutex m_monitorLock;  // guards the stop flag and the thread object
    std::condition_variable m_monitorWake;
    bool m_monitorStop = false;
    std::thread m_monitor;
    std::atomic<bool> m_monitorRunning{false};
    std::atomic<int> m_periodMs{910};
};

// The default output type: a stream of any subtype, variable-size samples.
void SetDefaultStreamType(CMediaType* type);
