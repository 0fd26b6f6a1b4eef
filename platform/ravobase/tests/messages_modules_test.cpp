// Window messages, library loading, GUIDs and the version.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ravobase/ravobase.h"
#include "test_env.h"
#include "testsupport/media.h"
#include "ui/messages.h"

namespace {

// 0x8001 lies in the range Win32 reserves for application messages (WM_APP, 0x8000 upwards), so no
// system message can reach the counting branch of the procedure.
constexpr UINT kNotify = 0x8001;
// Shared between the window procedure and the test body, which zeroes it first so that a repeated
// run of the test starts from the same count.
int g_seen = 0;
WPARAM g_lastWParam = 0;

LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kNotify) {
        ++g_seen;
        g_lastWParam = wp;
        // A distinctive result shows that both the direct send and the later dispatch hand back
        // what the procedure returned, not a generic success value.
        return 77;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST(Messages, SendPostPeekDispatch) {
    g_seen = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = Procedure;
    wc.lpszClassName = u"RavobaseTestWindow";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, u"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);

    EXPECT_EQ(Ravo_SendMessage(hwnd, kNotify, 1, 0), 77);
    EXPECT_EQ(g_seen, 1);

    EXPECT_TRUE(Ravo_PostMessage(hwnd, kNotify, 2, 0));
    EXPECT_EQ(g_seen, 1);  // not yet: posted
    MSG msg{};
    // Using kNotify as both ends of the filter keeps other messages for the new window out of the
    // way. PM_REMOVE takes the message off the queue, which is why the second peek finds nothing.
    ASSERT_TRUE(Ravo_PeekMessage(&msg, hwnd, kNotify, kNotify, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.message, kNotify);
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_EQ(Ravo_DispatchMessage(&msg), 77);
    EXPECT_EQ(g_seen, 2);
    EXPECT_EQ(g_lastWParam, 2u);
    EXPECT_FALSE(Ravo_PeekMessage(&msg, hwnd, kNotify, kNotify, PM_REMOVE));

    DestroyWindow(hwnd);
    UnregisterClassW(wc.lpszClassName, nullptr);
}

// The thread posts report success although nothing is queued: the peek that follows, with no
// window filter, must still come back empty.
TEST(Messages, CallsThatDoNothing) {
    EXPECT_EQ(Ravo_PostThreadMessage(Ravo_GetCurrentSysThreadId(), kNotify, 0, 0), 1);
    EXPECT_EQ(Ravo_PostSysThreadMessage(Ravo_GetCurrentSysThreadId(), kNotify, 0, 0), 1);
    MSG msg{};
    EXPECT_FALSE(Ravo_PeekMessage(&msg, nullptr, kNotify, kNotify, PM_REMOVE));  // nothing posted
    EXPECT_EQ(Ravo_GetQueueStatus(QS_ALLINPUT), 0u);
    EXPECT_EQ(Ravo_RegisterWindowMessage(u"RavoMessage"), 0u);
}

TEST(Modules, NullArguments) {
    EXPECT_EQ(Ravo_LoadLibrary(nullptr), nullptr);
    EXPECT_EQ(Ravo_GetProcAddress(nullptr, "A_New"), nullptr);
    EXPECT_EQ(Ravo_FreeLibrary(nullptr), 1);
}

TEST(Modules, LoadsByWindowsNameBesideTheLibrary) {
    // The requested name differs from the file in both case and extension, so loading depends on
    // the name being mapped to the real one.
    HMODULE m = Ravo_LoadLibrary("seqlist.DLL");  // Seqlist.so in the same folder
    ASSERT_NE(m, nullptr);
    EXPECT_NE(Ravo_GetProcAddress(m, "A_New"), nullptr);
    EXPECT_EQ(Ravo_GetProcAddress(m, "NoSuchCall"), nullptr);
    EXPECT_EQ(Ravo_GetProcAddress(m, nullptr), nullptr);
    EXPECT_TRUE(Ravo_FreeLibrary(m));
    EXPECT_EQ(Ravo_LoadLibrary("NoSuchModule.dll"), nullptr);
}

TEST(Modules, CurrentDirectoryIsNotSearched) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(ravotest::ScratchDir()) / "cwd-modules";
    fs::create_directories(folder);
    // A copy of a real module is used so that a failed load can be put down to the search path and
    // not to an absent or malformed file.
    fs::copy_file(testsupport::ModulePath("Seqlist.so"), folder / "Cwdonly.so",
                  fs::copy_options::overwrite_existing);
    fs::path before = fs::current_path();
    fs::current_path(folder);
    HMODULE m = Ravo_LoadLibrary("Cwdonly.dll");
    // The old directory comes back before the check, so a failure here cannot disturb tests that
    // run later in the same process.
    fs::current_path(before);
    EXPECT_EQ(m, nullptr);
    if (m) Ravo_FreeLibrary(m);
}

TEST(Guids, AllSixteenBytesCount) {
    const GUID a = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (int byte = 0; byte < 16; ++byte) {
        GUID b = a;
        // Flips one bit in a single byte per round, for example turning the first Data4 byte from
        // 1 into 0x41. A comparison that skipped that byte would still answer equal.
        reinterpret_cast<unsigned char*>(&b)[byte] ^= 0x40;
        EXPECT_EQ(Ravo_IsEqualGUID(a, b), 0) << byte;
    }
    EXPECT_EQ(Ravo_IsEqualGUID(a, a), 1);
}

TEST(Version, ZeroZeroZeroFifteen) {
    EXPECT_EQ(Ravo_GetVersion(nullptr), 0);
    // Prefilled with nines so that the expected zeros prove the call wrote all four parts.
    DWORD v[4] = {9, 9, 9, 9};
    EXPECT_EQ(Ravo_GetVersion(v), 1);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0u);
    EXPECT_EQ(v[2], 0u);
    EXPECT_EQ(v[3], 15u);
}

}  // namespace
