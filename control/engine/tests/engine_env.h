// Shared pieces of the engine tests: the binding folder with the real
// component manager, a recording event sink, and a seam that builds a small
// graph of mock filters (a source and a renderer that seeks and has audio).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "mock_filter.h"
#include "notify_window.h"
#include "plovex/playback.h"
#include "plovexengine/player.h"
#include "win32/text.h"

namespace enginetest {

std::u16string Wide(const std::string& s);
std::string BinDir();  // with a trailing '/'
// A folder holding the real manager library and a registry file that lists
// the graph manager, the shared components and the kit filters.
const std::u16string& BindingFolder();
// Binds the process to the manager of the binding folder (once).
HRESULT Bind();
// Registers the COM servers among the build's modules (the stock-filter
// stand-ins, the outside filters, the stream sources and the disc
// sources) in the host registry, once; false when they are missing.
bool RegisterComServers();
// The names of a graph's filters, sorted.
std::vector<std::string> FilterNames(IGraphBuilder* graph);

// Fixtures that play through the build's real modules: bound and registered
// once per suite.
class RealModulesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_ready = Bind() == S_OK && RegisterComServers(); }
    // Skips the test when a module was not built and fails it when binding
    // or registering failed; a SetUp that calls it returns when the test
    // was skipped or failed.
    void RequireModules(std::initializer_list<const char*> modules = {"host_dshow_filters.so"});
    static inline bool s_ready = false;
};

struct SinkEntry {
    int kind;  // 1 notify, 3 event
    LONG code;
    LONG_PTR p1, p2;
    bool operator==(const SinkEntry& o) const {
        return kind == o.kind && code == o.code && p1 == o.p1 && p2 == o.p2;
    }
};
inline SinkEntry Notify(int code, int post = 0) { return {1, code, post, 0}; }
inline SinkEntry Event(LONG code, LONG_PTR p1 = 0, LONG_PTR p2 = 0) { return {3, code, p1, p2}; }
void PrintTo(const SinkEntry& e, std::ostream* os);

class RecordingSink : public IPlaybackEvent {
public:
    int STDMETHODCALLTYPE OnPlayerNotify(int code, int post) override;
    int STDMETHODCALLTYPE OnPlayerInfo(int, int, int) override { return 0; }
    int STDMETHODCALLTYPE OnPlayerEvent(LONG code, LONG_PTR p1, LONG_PTR p2) override;
    int STDMETHODCALLTYPE OnSelBoxPosition(int left, int top, int right, int bottom) override;
    int STDMETHODCALLTYPE OnSelPointPosition(int x, int y, int flag) override;

    std::vector<SinkEntry> Take();
    // The selection reports so far ("box l,t,r,b", "point x,y flag"), taken.
    std::vector<std::string> TakePositions();
    // The entries of one kind, without taking them.
    std::vector<LONG> Codes(int kind);
    // Called inside OnPlayerEvent, after recording.
    std::function<void(LONG code)> onEvent;

private:
    std::mutex m_lock;
    std::vector<SinkEntry> m_entries;
    std::vector<std::string> m_positions;
};

// The renderer's seeking: a 5 s medium whose position is what was set last.
struct SeekingPart final : IMediaSeeking {
    STDMETHODIMP QueryInterface(REFIID r, void** p) override { return owner->QueryInterface(r, p); }
    STDMETHODIMP_(ULONG) AddRef() override { return owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner->Release(); }
    STDMETHODIMP GetCapabilities(DWORD* caps) override;
    STDMETHODIMP CheckCapabilities(DWORD* caps) override { return caps ? S_OK : E_POINTER; }
    STDMETHODIMP IsFormatSupported(const GUID*) override { return S_OK; }
    STDMETHODIMP QueryPreferredFormat(GUID* f) override;
    STDMETHODIMP GetTimeFormat(GUID* f) override { return QueryPreferredFormat(f); }
    STDMETHODIMP IsUsingTimeFormat(const GUID*) override { return S_OK; }
    STDMETHODIMP SetTimeFormat(const GUID*) override { return S_OK; }
    STDMETHODIMP GetDuration(LONGLONG* d) override;
    STDMETHODIMP GetStopPosition(LONGLONG* s) override { return GetDuration(s); }
    STDMETHODIMP GetCurrentPosition(LONGLONG* c) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) override;
    STDMETHODIMP GetPositions(LONGLONG* c, LONGLONG* s) override;
    STDMETHODIMP GetAvailable(LONGLONG* e, LONGLONG* l) override;
    STDMETHODIMP SetRate(double) override { return S_OK; }
    STDMETHODIMP GetRate(double* r) override;
    STDMETHODIMP GetPreroll(LONGLONG* p) override;

    MockFilter* owner = nullptr;
    std::atomic<LONGLONG> duration{50000000};
    std::atomic<LONGLONG> position{0};
    std::atomic<int> sets{0};
    std::atomic<DWORD> capabilities{0x3FF};
};

// Builds source -> renderer through the engine's builder and wiring, or
// fails with a chosen result after adding the filters.
class MockAssembly final : public IGraphAssembly {
public:
    HRESULT BuildSourceGraph(DShowPlayer* player, LPCWSTR url, WCHAR* protocolInfo, int networkType,
                             int networkKind, IBaseFilter** last, GUID* video,
                             GUID* audio) override;
    HRESULT BuildDecoderGraph(DShowPlayer* player, IBaseFilter* last, const GUID* video,
                              const GUID* audio) override;

    HRESULT failSource = S_OK;               // the source side's answer after adding its filter
    HRESULT failDecoder = S_OK;              // the decoder side's answer after adding the renderer
    int mediaKind = kMediaMp4;               // what the source side reports
    IVqMediaStreaming* streamJob = nullptr;  // handed to the player when set
    std::atomic<int> lastNetworkKind{-1};
    std::u16string lastProtocolInfo;
    SeekingPart seeking;
    MockFilter* renderer = nullptr;  // valid while the graph holds it
    MockLog log;
};

// A player bound to a mock graph, opened on a local clip with the start
// mode given; the test thread is its UI thread.
struct EngineRig {
    explicit EngineRig(int startMode);
    ~EngineRig();
    RecordingSink sink;
    MockAssembly assembly;
    FakeNotifyWindow window;
    CUMPlayer* player = nullptr;
};

// A window of the test thread in the control's part: its procedure hands
// every graph message to the engine as it is dispatched.
class GraphWindow {
public:
    static constexpr UINT kMessage = 0x8001;
    GraphWindow();
    ~GraphWindow();
    HWND Handle() const { return m_hwnd; }
    // The engine the messages go to (not referenced; null stops them).
    void Attach(DShowPlayer* player);

private:
    HWND m_hwnd = nullptr;
};

// A player whose notify and video window is the test thread's window (and
// whose graphs the assembly builds, when one is given); null when it could
// not be made.
CUMPlayer* MakeWindowedPlayer(RecordingSink* sink, GraphWindow* window,
                              IGraphAssembly* assembly = nullptr);
// Detaches the window, closes the player when asked and releases it.
void DropWindowedPlayer(CUMPlayer*& player, GraphWindow* window, bool close);

// Pumps the calling thread's messages until pred holds (bounded).
bool PumpUntil(const std::function<bool()>& pred, DWORD limitMs = 5000);

}  // namespace enginetest
