#include "engine_env.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "interfaces/ravoledger.h"
#include "testsupport/host_root.h"
#include "testsupport/host_root_test.h"
#include "testsupport/registered_host.h"
#include "ui/messages.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "plovexengine/wiring.h"

extern "C" HRESULT Ravo_CreateRegister(IRavoRegister** reg);

namespace enginetest {
namespace {

// Initialised at namespace scope, before main, so the scratch root is in place before any test
// body runs. The variable exists just to carry the call.
[[maybe_unused]] const bool kHostRoot = testsupport::UseScratchHostRoot("plovex");

// Modules loaded by name ("user32", ...) are found through the Path.
class PathEnvironment : public ::testing::Environment {
public:
    void SetUp() override { SetEnvironmentVariableW(u"Path", Wide(BinDir()).c_str()); }
};
// GoogleTest takes ownership of the environment and deletes it, so the pointer must not be deleted
// here.
[[maybe_unused]] const auto* kPath = ::testing::AddGlobalTestEnvironment(new PathEnvironment);

}  // namespace

// Framework components: the manager's registry lists them. The COM servers
// among the modules register themselves (RegisterComServers).
const char* const kFrameworkModules[] = {
    "Ravoengine.so",   "Ravoparts.so",   "Hostbridge.so", "Webfetch.so", "Omnidemux.so",
    "Essencedemux.so", "Packetdemux.so", "Opticnav.so",   "Discnav.so",  "Captionrender.so"};

std::u16string Wide(const std::string& s) { return win32::Utf8ToUtf16(s); }

// Callers append a file name directly, so the result has to end in a separator.
std::string BinDir() { return testsupport::ModulePath(""); }

// Returns the names sorted, so comparisons do not depend on the graph's enumeration order. A null
// graph or a failed enumeration gives an empty list.
std::vector<std::string> FilterNames(IGraphBuilder* graph) {
    std::vector<std::string> names;
    IEnumFilters* filters = nullptr;
    if (!graph || FAILED(graph->EnumFilters(&filters))) return names;
    // The release sits in the loop step, so each filter is given back before Next overwrites the
    // pointer.
    for (IBaseFilter* f = nullptr; filters->Next(1, &f, nullptr) == S_OK; f->Release()) {
        FILTER_INFO fi{};
        if (SUCCEEDED(f->QueryFilterInfo(&fi))) {
            names.push_back(win32::Narrow(fi.achName));
            // QueryFilterInfo hands out a reference on the graph; left unreleased, it would keep
            // the graph alive.
            if (fi.pGraph) fi.pGraph->Release();
        }
    }
    filters->Release();
    std::sort(names.begin(), names.end());
    return names;
}

// Both the skip and the assertion return from this function only. A caller that has more to do
// afterwards must check for them itself.
void RealModulesTest::RequireModules(std::initializer_list<const char*> modules) {
    for (const char* module : modules)
        if (!std::filesystem::exists(BinDir() + module)) GTEST_SKIP() << "needs " << module;
    ASSERT_TRUE(s_ready) << "binding or registering the modules failed";
}

const std::u16string& BindingFolder() {
    // The control's module folder as installed: every module of the build
    // beside the manager, and the manager's registry of the framework
    // components among them.
    static std::u16string folder = [] {
        // The initialiser of a function static runs once per process, so later calls return the
        // same folder and the reference stays valid.
        std::string dir = testsupport::FreshFolder("binding");
        for (const auto& entry : std::filesystem::directory_iterator(BinDir()))
            if (entry.path().extension() == ".so")
                std::filesystem::create_symlink(entry.path(),
                                                dir + "/" + entry.path().filename().string());
        IRavoRegister* reg = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // lambda returns a string.
        EXPECT_EQ(S_OK, Ravo_CreateRegister(&reg));
        if (reg) {
            // The file is named before anything is registered; Save follows once all modules have
            // been entered.
            EXPECT_EQ(S_OK, reg->SetRegisterFile(Wide(dir + "/ravoregistry-tmp.reg").c_str()));
            std::vector<std::string> modules = {std::string(PLOVEX_KIT_MODULE)};
            // A framework module the build did not produce is passed over, while the kit module is
            // registered without this check.
            for (const char* name : kFrameworkModules)
                if (std::filesystem::exists(BinDir() + name)) modules.push_back(BinDir() + name);
            for (const std::string& module : modules)
                EXPECT_EQ(S_OK, reg->Register(Wide(module).c_str())) << module;
            EXPECT_EQ(S_OK, reg->Save());
            reg->Release();
        }
        // Ends in a slash, as the string is handed to LoadComponentManager as a folder.
        return Wide(dir + "/");
    }();
    return folder;
}

HRESULT Bind() { return LoadComponentManager(BindingFolder().c_str()); }

// The outcome is worked out once and kept, a failure included, so later calls do not try again.
bool RegisterComServers() {
    static const bool registered = [] {
        if (!std::filesystem::exists(BinDir() + "host_dshow_filters.so")) return false;
        // FFmpeg's dependency chain, which the splitter module brings in,
        // leaves process-wide allocations behind when it is unmapped: the
        // program keeps that module loaded, as a host that plays would.
        if (!LoadLibraryW(Wide(BinDir() + "outside_splitters.so").c_str())) return false;
        // Static, so the registrations last beyond this call to the end of the process.
        static testsupport::RegisteredHost host;
        for (const char* module :
             {"host_dshow_filters.so", "outside_splitters.so", "outside_decoders.so",
              "Linkfetch.so", "Relayfeed.so", "Speechdemux.so", "Wmdemux.so", "Opticnav.so",
              "Discnav.so", "Subtitle.so", "Glyphcast.so", "Bdgraphics.so", "Dvdoverlay.so"})
            if (std::filesystem::exists(BinDir() + module) &&
                host.RegisterComServer(module) != S_OK)
                return false;
        return true;
    }();
    return registered;
}

// GoogleTest finds this by its name and argument type and uses it to print entries in failure
// messages. The stream is set back to decimal before the two parameters.
void PrintTo(const SinkEntry& e, std::ostream* os) {
    *os << (e.kind == 1 ? "notify(" : "event(0x") << std::hex << e.code << std::dec << ", " << e.p1
        << ", " << e.p2 << ")";
}

int STDMETHODCALLTYPE RecordingSink::OnPlayerNotify(int code, int post) {
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.push_back(Notify(code, post));
    return 0;
}

int STDMETHODCALLTYPE RecordingSink::OnPlayerEvent(LONG code, LONG_PTR p1, LONG_PTR p2) {
    {
        // The lock ends with this block, before onEvent runs. A callback that calls Take or Codes
        // would otherwise block on the mutex its own thread holds; it also finds the entry already
        // recorded.
        std::lock_guard<std::mutex> g(m_lock);
        m_entries.push_back(Event(code, p1, p2));
    }
    if (onEvent) onEvent(code);
    return 0;
}

// Boxes and points share one list of strings, which keeps their relative order: "box 10,20,30,40",
// "point 5,6 0".
int STDMETHODCALLTYPE RecordingSink::OnSelBoxPosition(int left, int top, int right, int bottom) {
    std::lock_guard<std::mutex> g(m_lock);
    m_positions.push_back("box " + std::to_string(left) + "," + std::to_string(top) + "," +
                          std::to_string(right) + "," + std::to_string(bottom));
    return 0;
}

int STDMETHODCALLTYPE RecordingSink::OnSelPointPosition(int x, int y, int flag) {
    std::lock_guard<std::mutex> g(m_lock);
    m_positions.push_back("point " + std::to_string(x) + "," + std::to_string(y) + " " +
                          std::to_string(flag));
    return 0;
}

std::vector<std::string> RecordingSink::TakePositions() {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<std::string> out;
    // The swap empties the list under the same lock, so a report arriving meanwhile lands in this
    // batch or the next and is not lost.
    out.swap(m_positions);
    return out;
}

std::vector<SinkEntry> RecordingSink::Take() {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<SinkEntry> out;
    out.swap(m_entries);
    return out;
}

// Unlike Take, leaves the entries in place.
std::vector<LONG> RecordingSink::Codes(int kind) {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<LONG> out;
    for (const auto& e : m_entries)
        if (e.kind == kind) out.push_back(e.code);
    return out;
}

STDMETHODIMP SeekingPart::GetCapabilities(DWORD* caps) {
    if (!caps) return E_POINTER;
    *caps = capabilities;
    return S_OK;
}

STDMETHODIMP SeekingPart::QueryPreferredFormat(GUID* f) {
    if (!f) return E_POINTER;
    *f = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP SeekingPart::GetDuration(LONGLONG* d) {
    if (!d) return E_POINTER;
    *d = duration;
    return S_OK;
}

STDMETHODIMP SeekingPart::GetCurrentPosition(LONGLONG* c) {
    if (!c) return E_POINTER;
    *c = position;
    return S_OK;
}

// The position moves only on an absolute seek with a start value, and the stop position is
// ignored. The counter rises on every call, so tests can count seeks that move nothing.
STDMETHODIMP SeekingPart::SetPositions(LONGLONG* current, DWORD flags, LONGLONG*, DWORD) {
    if ((flags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning && current)
        position = *current;
    ++sets;
    return S_OK;
}

STDMETHODIMP SeekingPart::GetPositions(LONGLONG* c, LONGLONG* s) {
    if (c) *c = position;
    // The stop position is reported as the duration, since SetPositions does not store one.
    if (s) *s = duration;
    return S_OK;
}

STDMETHODIMP SeekingPart::GetAvailable(LONGLONG* e, LONGLONG* l) {
    if (e) *e = 0;
    if (l) *l = duration;
    return S_OK;
}

STDMETHODIMP SeekingPart::GetRate(double* r) {
    if (!r) return E_POINTER;
    *r = 1.0;
    return S_OK;
}

STDMETHODIMP SeekingPart::GetPreroll(LONGLONG* p) {
    if (!p) return E_POINTER;
    *p = 0;
    return S_OK;
}

HRESULT MockAssembly::BuildSourceGraph(DShowPlayer* player, LPCWSTR, WCHAR* protocolInfo, int,
                                       int networkKind, IBaseFilter** last, GUID*, GUID*) {
    // Recorded before anything can fail, so a test can read them after a failed opening too.
    lastNetworkKind = networkKind;
    lastProtocolInfo = protocolInfo ? protocolInfo : u"";
    player->SetMediaKind(mediaKind, 0);
    if (streamJob) player->SetStreamJob(streamJob);
    MockFilter* source = MockFilter::Create("source", 0, 1, 0, &log);
    HRESULT hr = player->Builder()->AddFilter(source, u"source");
    // The scripted failure comes after the source has joined the graph, so the player has a
    // half-built graph to clean up.
    if (SUCCEEDED(hr) && FAILED(failSource)) hr = failSource;
    if (SUCCEEDED(hr)) {
        *last = source;
        return S_OK;
    }
    // On failure nobody receives the creation reference through *last, so it is dropped here.
    source->Release();
    return hr;
}

HRESULT MockAssembly::BuildDecoderGraph(DShowPlayer* player, IBaseFilter* last, const GUID*,
                                        const GUID*) {
    MockFilter* r = MockFilter::Create("renderer", 1, 0, kOfferBasicAudio, &log);
    seeking.owner = r;
    // The renderer answers for seeking with the assembly's own part. The lambda holds this, so the
    // assembly must outlive the renderer.
    r->extraInterface = [this](REFIID riid) -> IUnknown* {
        return riid == IID_IMediaSeeking ? static_cast<IMediaSeeking*>(&seeking) : nullptr;
    };
    HRESULT hr = player->Builder()->AddFilter(r, u"renderer");
    // A plain pointer, valid as long as the graph keeps the filter.
    renderer = r;
    r->Release();  // the graph holds it
    if (FAILED(hr)) return hr;
    // As with the source, the failure strikes with the renderer in the graph but still
    // unconnected.
    if (FAILED(failDecoder)) return failDecoder;
    hr = ConnectFilters(player->Builder(), last, r);
    if (SUCCEEDED(hr)) player->SetHasAudio(true);
    return hr;
}

EngineRig::EngineRig(int startMode) {
    EXPECT_EQ(S_OK, Bind());
    player = CUMPlayer::Create(&sink);
    // Assembly and notify window are set before Open, which needs the first to build and the
    // second to report.
    player->SetGraphAssembly(&assembly);
    player->SetNotifyWindow(window.Handle(), 0x8001);
    EXPECT_EQ(S_OK, player->Open(u"C:\\clip.mp4", nullptr, 0x00090000, startMode));
}

EngineRig::~EngineRig() {
    // The sink is detached first, so nothing from the teardown reaches it. The window is drained
    // last, when the player can post no more.
    player->SetSink(nullptr);
    player->Release();
    window.Drain();
}

CUMPlayer* MakeWindowedPlayer(RecordingSink* sink, GraphWindow* window, IGraphAssembly* assembly) {
    CUMPlayer* player = CUMPlayer::Create(sink);
    if (!player) return nullptr;
    // Without an assembly the player keeps the one it came with.
    if (assembly) player->SetGraphAssembly(assembly);
    // The window learns its player before the player learns the window, so the first message
    // already finds its target.
    window->Attach(player);
    player->SetNotifyWindow(window->Handle(), GraphWindow::kMessage);
    player->SetVideoWindow(window->Handle());
    return player;
}

void DropWindowedPlayer(CUMPlayer*& player, GraphWindow* window, bool close) {
    // Detached before the release, and for a null player as well, so a message still in the queue
    // cannot reach a player that is gone.
    window->Attach(nullptr);
    if (!player) return;
    if (close) player->Close();
    player->SetSink(nullptr);
    player->Release();
    // The caller's pointer is cleared through the reference, which makes a second call harmless.
    player = nullptr;
}

namespace {

LRESULT CALLBACK GraphWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != GraphWindow::kMessage) return DefWindowProcW(hwnd, msg, wp, lp);
    // With no player attached the message is swallowed.
    if (auto* player = reinterpret_cast<DShowPlayer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
        player->PumpGraphEvents();
    return 0;
}

const WCHAR kGraphWindowClass[] = u"PlovexTestGraphWindow";

}  // namespace

GraphWindow::GraphWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = GraphWindowProc;
    wc.lpszClassName = kGraphWindowClass;
    RegisterClassW(&wc);  // a second registration fails harmlessly
    m_hwnd = CreateWindowExW(0, kGraphWindowClass, u"", 0, 0, 0, 320, 240, nullptr, nullptr,
                             nullptr, nullptr);
}

GraphWindow::~GraphWindow() {
    if (m_hwnd) DestroyWindow(m_hwnd);
}

// Stored as DShowPlayer*, the very type the window procedure casts back to. Storing a derived
// pointer without that conversion could yield a wrong address.
void GraphWindow::Attach(DShowPlayer* player) {
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(player));
}

namespace {
// Adapts the plain function pointer and context that the pump takes to a std::function, restoring
// the const that PumpUntil casts away.
bool CallPred(void* ctx) { return (*static_cast<const std::function<bool()>*>(ctx))(); }
}  // namespace

// The predicate is passed by address, which holds because the pump returns before the caller's
// object can go.
bool PumpUntil(const std::function<bool()>& pred, DWORD limitMs) {
    return ui::PumpMessagesUntil(CallPred, const_cast<std::function<bool()>*>(&pred), limitMs);
}

}  // namespace enginetest
