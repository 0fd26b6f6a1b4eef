// A scriptable filter for graph tests: pins, state answers (intermediate,
// cannot cue, failures), optional renderer interfaces and end-of-stream
// reports from a thread of its own. Plain COM, no base classes, so that the
// graph is the only code under test.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dshow/dshow.h"

// Calls of every filter of a test, in order ("name:Pause", ...).
class MockLog {
public:
    void Add(const std::string& line);
    std::vector<std::string> Calls();
    // The names, in order, of the filters that got this call.
    std::vector<std::string> Order(const std::string& call);
    void Clear();

private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// Interfaces a mock filter may answer besides IBaseFilter.
enum MockOffer : unsigned {
    kOfferVideoWindow = 1u << 0,
    kOfferBasicAudio = 1u << 1,
    kOfferBasicVideo = 1u << 2,   // IBasicVideo only
    kOfferBasicVideo2 = 1u << 3,  // IBasicVideo and IBasicVideo2
    kOfferSeeking = 1u << 4,
    kOfferClock = 1u << 5,
    kOfferFileSink = 1u << 6,
};

class MockPin;
class MockFilter;

// Scripted answers; tests change them between calls.
struct MockScript {
    std::atomic<int> intermediate{0};  // next GetState calls answering intermediate; -1 forever
    std::atomic<bool> cantCue{false};  // GetState answers VFW_S_CANT_CUE while paused
    std::atomic<HRESULT> pauseResult{S_OK};
    std::atomic<HRESULT> runResult{S_OK};
    std::atomic<HRESULT> stopResult{S_OK};
    std::atomic<HRESULT> joinResult{S_OK};
    std::atomic<HRESULT> syncResult{S_OK};
    std::atomic<int> pauseDelayMs{0};  // Pause takes this long
    // Stop waits for an end-of-stream report made on another thread, as a
    // renderer waits for its streaming thread.
    std::atomic<bool> reportOnStop{false};
};

class MockFilter final : public IBaseFilter {
public:
    // Made with one reference.
    static MockFilter* Create(const char* name, int inputs, int outputs, unsigned offers,
                              MockLog* log);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    IPin* Input(int i);   // not referenced
    IPin* Output(int i);  // not referenced
    int PinCount() const { return static_cast<int>(m_pins.size()); }
    MockPin* PinAt(int i) { return m_pins[static_cast<size_t>(i)]; }

    // Reports EC_COMPLETE to the graph from a new thread; JoinReports waits.
    void SendEndOfStream();
    void JoinReports();

    MockScript script;
    // Interfaces a test adds (asked first); the object it answers forwards
    // AddRef and Release to this filter.
    std::function<IUnknown*(REFIID)> extraInterface;
    std::atomic<FILTER_STATE> state{State_Stopped};
    std::atomic<REFERENCE_TIME> runStart{-1};
    std::atomic<int> syncCalls{0};
    std::atomic<int> stateCalls{0};  // GetState calls answered
    IReferenceClock* Clock();        // not referenced
    bool InGraph();
    std::atomic<LONG> volume{0};
    std::atomic<LONG> left{0};
    std::atomic<LONG> forwardedCalls{0};
    const std::string name;

    static std::atomic<int> liveObjects;

private:
    MockFilter(const char* name, unsigned offers, MockLog* log);
    ~MockFilter();
    void Log(const char* call);

    std::atomic<ULONG> m_ref{1};
    unsigned m_offers;
    MockLog* m_log;
    std::mutex m_lock;
    std::vector<MockPin*> m_pins;
    IReferenceClock* m_clock = nullptr;
    IFilterGraph* m_graph = nullptr;    // not referenced
    IMediaEventSink* m_sink = nullptr;  // not referenced
    WCHAR m_graphName[MAX_FILTER_NAME] = {};
    std::vector<std::thread> m_reports;
    struct Parts;
    Parts* m_parts;
};
