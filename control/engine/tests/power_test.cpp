// Power and session notifications: registration through the modules loaded
// by name, messages to registered windows only, and pausing and resuming
// only a playing engine.
#include <gtest/gtest.h>

#include "engine_env.h"
#include "plovexengine/services.h"

using namespace enginetest;

namespace {

// What the control window's procedure hands the routine.
struct WindowState {
    // All three members are borrowed pointers or captures of the running test's locals, so the
    // structure must not be used after that test returns.
    CUserPowerRoutine* routine = nullptr;
    IPlaybackAction* target = nullptr;
    // Asked again for each message, since a message handled earlier may have changed the state.
    // ControlProc calls it without a check, so it must be set whenever routine is.
    std::function<int()> engineState;
    int systemMessages = 0;
};
// A window procedure has no argument for test data, so it finds the current test through this
// pointer. Each test sets it before posting and clears it before its own WindowState goes away.
WindowState* g_window = nullptr;

LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Creating a window already sends messages here, before the first test has set g_window, hence
    // the null checks.
    if (g_window && g_window->routine &&
        g_window->routine->OnSystemMessage(msg, wp, lp, g_window->target, g_window->engineState()))
        ++g_window->systemMessages;
    // Handled messages go on to the default procedure as well; the routine's answer only affects
    // the count.
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Called twice in the first test. The second RegisterClassW fails because the class exists, which
// does no harm: its result is ignored and the class stays usable for CreateWindowExW.
HWND MakeWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ControlProc;
    wc.lpszClassName = u"PlovexPowerTest";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"PlovexPowerTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                           nullptr);
}

// Runs every message waiting for the calling thread.
void Dispatch() {
    // PM_REMOVE takes each message off the queue; without it the loop would find the same one
    // again and never end. PeekMessageW does not wait, so an empty queue returns at once.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class StateTarget final : public IPlaybackAction {
public:
    HRESULT STDMETHODCALLTYPE Open(LPCWSTR, LPCWSTR, int, int) override { return E_NOTIMPL; }
    // Records the request and adopts the state at once, so the engineState callback reports the
    // new state to the next message. The other methods are stubs that record nothing.
    HRESULT STDMETHODCALLTYPE SetPlayState(int s, int value) override {
        calls.push_back({s, value});
        state = s;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop(int, int, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFullScreen(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsAudioMeterHidden() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAudioMeter(int, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(int, int, int, int*, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SeekNoResult(int, int, int, int) override { return E_NOTIMPL; }
    int STDMETHODCALLTYPE GetMute() override { return 0; }
    HRESULT STDMETHODCALLTYPE SetMute(int) override { return E_NOTIMPL; }
    int STDMETHODCALLTYPE GetVolume() override { return 0; }
    HRESULT STDMETHODCALLTYPE SetVolume(int) override { return E_NOTIMPL; }
    int STDMETHODCALLTYPE GetResizeMode() override { return 0; }
    HRESULT STDMETHODCALLTYPE SetResizeMode(int) override { return E_NOTIMPL; }
    int STDMETHODCALLTYPE IsNotLive() override { return 1; }

    std::vector<std::pair<int, int>> calls;
    int state = kStateRunning;
};

// The payload length is the size of T, so the template argument chooses it: int32_t sends four
// bytes, WORD two and BYTE one. The cases use this to cover the lengths the routine accepts.
template <class T>
int PostSetting(const GUID& setting, T value) {
    return ui::PostPowerSettingChange(setting, &value, sizeof value);
}

TEST(Power, NotificationsReachRegisteredWindowsAndPauseOnlyWhatPlays) {
    HWND control = MakeWindow();
    // Never registered, so a post that also counted this window would return 2 instead of the
    // expected 1.
    HWND other = MakeWindow();
    ASSERT_NE(nullptr, control);
    CUserPowerRoutine routine;
    StateTarget target;
    WindowState state{&routine, &target, [&] { return target.state; }};
    g_window = &state;
    routine.Register(control);

    using Post = std::function<int()>;
    // The rows share one routine and depend on their order, because a resume acts only on a pause
    // the routine made itself. The first suspend gives {2, 1} and the next resume {3, 1}; the
    // resume two rows later finds no such pause and gives nothing. The unknown and odd-length
    // display rows must leave the pause from "display off" standing, since "display dimmed" then
    // ends it.
    struct Case {
        const char* name;
        // Set by force before the post, so a row does not inherit the state the previous one left
        // in the target.
        int engineState;
        Post post;
        std::vector<std::pair<int, int>> calls;  // SetPlayState calls it causes
    } cases[] = {
        {"suspend pauses",
         kStateRunning,
         [] { return ui::PostPowerEvent(PBT_APMSUSPEND); },
         {{2, 1}}},
        {"resume plays",
         kStatePaused,
         [] { return ui::PostPowerEvent(PBT_APMRESUMESUSPEND); },
         {{3, 1}}},
        {"suspend of a paused engine",
         kStatePaused,
         [] { return ui::PostPowerEvent(PBT_APMSUSPEND); },
         {}},
        {"resume without a pause of ours",
         kStatePaused,
         [] { return ui::PostPowerEvent(PBT_APMRESUMESUSPEND); },
         {}},
        {"display off",
         kStateRunning,
         [] { return PostSetting<int32_t>(GUID_CONSOLE_DISPLAY_STATE, 0); },
         {{2, 1}}},
        {"display state unknown",
         kStatePaused,
         [] { return PostSetting<int32_t>(GUID_CONSOLE_DISPLAY_STATE, -1); },
         {}},
        {"display odd length",
         kStatePaused,
         [] { return ui::PostPowerSettingChange(GUID_CONSOLE_DISPLAY_STATE, "\1\1\1", 3); },
         {}},
        {"display dimmed",
         kStatePaused,
         [] { return PostSetting<WORD>(GUID_CONSOLE_DISPLAY_STATE, 2); },
         {{3, 1}}},
        {"display off in a byte",
         kStateRunning,
         [] { return PostSetting<BYTE>(GUID_CONSOLE_DISPLAY_STATE, 0); },
         {{2, 1}}},
        {"display on",
         kStatePaused,
         [] { return PostSetting<int32_t>(GUID_CONSOLE_DISPLAY_STATE, 1); },
         {{3, 1}}},
        {"other event", kStateRunning, [] { return ui::PostPowerEvent(0x000A); }, {}},
        {"lock pauses",
         kStateRunning,
         [] { return ui::PostSessionChange(WTS_SESSION_LOCK, 1); },
         {{2, 1}}},
        {"unlock plays",
         kStatePaused,
         [] { return ui::PostSessionChange(WTS_SESSION_UNLOCK, 1); },
         {{3, 1}}},
        {"logon pauses",
         kStateRunning,
         [] { return ui::PostSessionChange(WTS_SESSION_LOGON, 1); },
         {{2, 1}}},
        {"logoff plays",
         kStatePaused,
         [] { return ui::PostSessionChange(WTS_SESSION_LOGOFF, 1); },
         {{3, 1}}},
        {"console connect",
         kStateRunning,
         [] { return ui::PostSessionChange(WTS_CONSOLE_CONNECT, 1); },
         {}},
        {"stopped engine",
         kStateStopped,
         [] { return ui::PostSessionChange(WTS_SESSION_LOCK, 1); },
         {}},
    };
    for (const Case& c : cases) {
        target.state = c.engineState;
        // Leaves only this row's calls to compare; an empty expected list then means the message
        // caused none.
        target.calls.clear();
        EXPECT_EQ(1, c.post()) << c.name;  // the registered window only
        // Posting only queues the message. The routine sees it here, so the calls can't be checked
        // any earlier.
        Dispatch();
        EXPECT_EQ(c.calls, target.calls) << c.name;
    }
    // The older display setting is not the one registered here.
    EXPECT_EQ(0, PostSetting<int32_t>(GUID_MONITOR_POWER_ON, 0));

    // After this the same posts must reach no window, which the two zero counts below show.
    routine.Unregister();
    routine.Unregister();  // nothing left to do
    EXPECT_EQ(0, ui::PostPowerEvent(PBT_APMSUSPEND));
    EXPECT_EQ(0, ui::PostSessionChange(WTS_SESSION_LOCK, 1));
    Dispatch();
    // DestroyWindow sends messages to ControlProc directly; with the pointer cleared they go only
    // to the default procedure.
    g_window = nullptr;
    DestroyWindow(control);
    DestroyWindow(other);
}

TEST(Power, TheEngineIsPausedAndResumedByTheSystem) {
    EngineRig rig(1);
    CUMPlayer* player = rig.player;
    // A lock pauses only a running engine, so the rest of the test would mean nothing from another
    // state.
    ASSERT_EQ(kStateRunning, player->State());

    HWND control = MakeWindow();
    CUserPowerRoutine routine;
    // The real player is both the target of the calls and the source of the state, so a pause has
    // to show up in State() itself.
    WindowState state{&routine, player, [&] { return player->State(); }};
    g_window = &state;
    routine.Register(control);
    ui::PostSessionChange(WTS_SESSION_LOCK, 1);
    Dispatch();
    EXPECT_EQ(kStatePaused, player->State());
    // This mark separates the routine's own pause from one made elsewhere, and lets the unlock
    // below start playback again.
    EXPECT_TRUE(routine.PausedBySystem());
    ui::PostSessionChange(WTS_SESSION_UNLOCK, 1);
    Dispatch();
    EXPECT_EQ(kStateRunning, player->State());

    // A pause by the system that outlives the medium is not undone later.
    ui::PostPowerEvent(PBT_APMSUSPEND);
    Dispatch();
    player->Close();
    // The suspend left a pause recorded as the system's. It is dropped along with the old medium,
    // so that the resume message below finds nothing to undo.
    routine.ClearSystemPause();
    ASSERT_EQ(S_OK, player->Open(u"C:\\clip.mp4", nullptr, 0x00090000, 0));
    ui::PostPowerEvent(PBT_APMRESUMESUSPEND);
    Dispatch();
    // The newly opened clip keeps its stopped state: the resume did not start it.
    EXPECT_EQ(kStateStopped, player->State());

    // Ends the notifications while the window, the routine and the player all still exist.
    routine.Unregister();
    g_window = nullptr;
    DestroyWindow(control);
}

}  // namespace
