/*
 * Checks the window layer through its public calls: class registration, the message order of
 * creation and destruction, window words with subclassing, and registered messages. The window
 * procedures record what they receive in one shared Log. A test drains it with Take before the
 * step it measures and again afterwards, mostly through Lifecycle, because leftover entries would
 * upset the exact counts.
 */
#include <cstring>
#include <string>

#include "ui_test_util.h"

namespace {

using namespace uitest;

constexpr const char16_t* kLogClass = u"UiTestLogging";

// Keeps only the four creation and destruction messages, in arrival order, so a test can compare
// an exact sequence whatever other messages the window received in between.
std::vector<std::pair<HWND, UINT>> Lifecycle(const std::vector<Entry>& log) {
    std::vector<std::pair<HWND, UINT>> out;
    for (auto& e : log) {
        if (e.msg == WM_NCCREATE || e.msg == WM_CREATE || e.msg == WM_DESTROY ||
            e.msg == WM_NCDESTROY) {
            out.emplace_back(e.hwnd, e.msg);
        }
    }
    return out;
}

TEST(Windows, ClassesAreCaseInsensitiveAndCounted) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = u"UiTestClassA";
    const WORD atom = RegisterClassW(&wc);
    // Class atoms lie from 0xC000 up, so this also catches the 0 that a failed registration
    // returns.
    ASSERT_GE(atom, 0xC000);
    wc.lpszClassName = u"uitestclassa";
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    wc.lpszClassName = nullptr;
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    HWND h = MakeWindow(u"UITESTCLASSA");
    ASSERT_NE(h, nullptr);
    // The atom travels as a small integer in the name pointer, the second way to name a class.
    HWND byAtom = MakeWindow(reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(atom)));
    ASSERT_NE(byAtom, nullptr);
    // Two windows of the class are alive, so it must stay registered. The same call succeeds once
    // both are destroyed.
    EXPECT_FALSE(UnregisterClassW(u"UiTestClassA", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_TRUE(DestroyWindow(byAtom));
    EXPECT_TRUE(UnregisterClassW(u"uiTESTclassA", nullptr));
    EXPECT_EQ(MakeWindow(u"UiTestClassA"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    Log::Get().Take();
}

// What CreatingProc saw during the latest creation. It is global because the procedure runs before
// MakeWindow has returned a handle to the test.
struct CreateSeen {
    LPVOID param = nullptr;
    std::u16string cls;
    // Read back in WM_CREATE, to show that a value stored during WM_NCCREATE is already kept by
    // the window.
    LONG_PTR userDataAtCreate = 0;
};
CreateSeen g_seen;

// The creation parameter selects the outcome: 1 refuses WM_NCCREATE, 2 fails WM_CREATE, and other
// values, such as the address of a local, let creation succeed. Logging comes first so that
// refused messages are recorded too.
LRESULT CALLBACK CreatingProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Log::Get().Add(h, m, wp, lp);
    if (m == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        g_seen.param = cs->lpCreateParams;
        g_seen.cls = cs->lpszClass;
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        if (cs->lpCreateParams == reinterpret_cast<LPVOID>(1)) return FALSE;
    }
    if (m == WM_CREATE) {
        g_seen.userDataAtCreate = GetWindowLongPtrW(h, GWLP_USERDATA);
        if (reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams == reinterpret_cast<LPVOID>(2))
            return -1;
    }
    return DefWindowProcW(h, m, wp, lp);
}

TEST(Windows, CreationSendsNcCreateThenCreate) {
    RegisterOnce(u"UiTestCreating", CreatingProc);
    Log::Get().Take();
    int token = 0;
    HWND h = MakeWindow(u"UiTestCreating", nullptr, 0, &token);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g_seen.param, &token);
    EXPECT_EQ(g_seen.cls, u"UiTestCreating");
    EXPECT_EQ(g_seen.userDataAtCreate, reinterpret_cast<LONG_PTR>(&token));
    auto life = Lifecycle(Log::Get().Take());
    ASSERT_EQ(life.size(), 2u);
    EXPECT_EQ(life[0], std::make_pair(h, WM_NCCREATE));
    EXPECT_EQ(life[1], std::make_pair(h, WM_CREATE));
    // Logs its own destroy messages, which the next Take throws away before the refusal case.
    DestroyWindow(h);

    // WM_NCCREATE refusing: no window, WM_NCDESTROY only.
    Log::Get().Take();
    EXPECT_EQ(MakeWindow(u"UiTestCreating", nullptr, 0, reinterpret_cast<LPVOID>(1)), nullptr);
    life = Lifecycle(Log::Get().Take());
    // Exactly two entries, WM_NCCREATE and WM_NCDESTROY, so neither WM_CREATE nor WM_DESTROY was
    // sent.
    ASSERT_EQ(life.size(), 2u);
    EXPECT_EQ(life[1].second, WM_NCDESTROY);
    // MakeWindow returned null, so the log is the one place the short-lived handle can be read
    // from.
    EXPECT_FALSE(IsWindow(life[0].first));

    // WM_CREATE answering -1: destroyed again.
    EXPECT_EQ(MakeWindow(u"UiTestCreating", nullptr, 0, reinterpret_cast<LPVOID>(2)), nullptr);
    life = Lifecycle(Log::Get().Take());
    // This time both creation messages arrived, so both destruction messages must follow them.
    ASSERT_EQ(life.size(), 4u);
    EXPECT_EQ(life[2].second, WM_DESTROY);
    EXPECT_EQ(life[3].second, WM_NCDESTROY);
    EXPECT_FALSE(IsWindow(life[0].first));
}

TEST(Windows, DestroyOrderAndDeadHandles) {
    RegisterOnce(kLogClass, LoggingProc);
    HWND parent = MakeWindow(kLogClass);
    HWND owned = MakeWindow(kLogClass, parent);  // no WS_CHILD: owned
    HWND c1 = MakeWindow(kLogClass, parent, WS_CHILD);
    HWND c2 = MakeWindow(kLogClass, parent, WS_CHILD);
    HWND grand = MakeWindow(kLogClass, c1, WS_CHILD);
    HWND other = MakeWindow(kLogClass);
    ASSERT_TRUE(parent && owned && c1 && c2 && grand && other);
    // Left in the queue on purpose: the PeekMessageW below shows that destroying the window
    // removes it.
    EXPECT_TRUE(PostMessageW(parent, WM_USER, 0, 0));
    Log::Get().Take();

    ASSERT_TRUE(DestroyWindow(parent));
    // The owned window goes first and completely. Then WM_DESTROY runs from the top down (parent,
    // c1, grand, c2), and WM_NCDESTROY runs with children before their parents (grand, c1, c2,
    // parent).
    const std::vector<std::pair<HWND, UINT>> expected = {
        {owned, WM_DESTROY}, {owned, WM_NCDESTROY},  {parent, WM_DESTROY},  {c1, WM_DESTROY},
        {grand, WM_DESTROY}, {c2, WM_DESTROY},       {grand, WM_NCDESTROY}, {c1, WM_NCDESTROY},
        {c2, WM_NCDESTROY},  {parent, WM_NCDESTROY},
    };
    EXPECT_EQ(Lifecycle(Log::Get().Take()), expected);
    for (HWND h : {parent, owned, c1, c2, grand}) {
        EXPECT_FALSE(IsWindow(h));
        // A result of 0 is also a valid user data value, so the error code is cleared to prove
        // that the next call set it.
        SetLastError(0);
        EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
        EXPECT_FALSE(DestroyWindow(h));
        EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
    }
    // An unrelated top-level window must survive the destruction of the tree.
    EXPECT_TRUE(IsWindow(other));
    MSG m;
    EXPECT_FALSE(
        PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // the posted message went with its window
    EXPECT_EQ(MakeWindow(kLogClass, parent, WS_CHILD), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // A child window needs a parent, so WS_CHILD with a null parent is refused.
    EXPECT_EQ(MakeWindow(kLogClass, nullptr, WS_CHILD), nullptr);
    DestroyWindow(other);
    Log::Get().Take();
}

// Answers WM_USER + 1 itself and passes the rest to the previous procedure, which it reads from
// the window's extra bytes at offset 0.
LRESULT CALLBACK Subclass(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER + 1) return 1234;
    auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, 0));
    return CallWindowProcW(old, h, m, wp, lp);
}

TEST(Windows, WindowWords) {
    // Room for two pointer-sized slots: the first later holds the chained procedure, the second
    // the value 99.
    RegisterOnce(u"UiTestExtra", LoggingProc, 2 * sizeof(LONG_PTR));
    HWND h = CreateWindowExW(0x8, u"UiTestExtra", u"w", WS_POPUP | WS_VISIBLE, 1, 2, 3, 4,
                             HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 0);
    // Each set returns the value it replaces: 0, then 77. The -5 checks that the sign survives the
    // round trip.
    EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 77), 0);
    EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, -5), 77);
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), -5);
    // WS_POPUP is the top bit of 32, so the cast keeps a possible sign extension out of the
    // comparison.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)), WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(GetWindowLongPtrW(h, GWL_EXSTYLE), 0x8);
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_HWNDPARENT), 0);  // message-only windows have none

    // Extra bytes, bounds checked.
    EXPECT_EQ(SetWindowLongPtrW(h, sizeof(LONG_PTR), 99), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, sizeof(LONG_PTR)), 99);
    SetLastError(0);
    // With 8-byte pointers this reads bytes 9 to 16 of a 16-byte area (0 to 15), one past the end.
    EXPECT_EQ(GetWindowLongPtrW(h, sizeof(LONG_PTR) + 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    EXPECT_EQ(SetWindowLongPtrW(h, -100, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

    // Subclassing: the new procedure sees messages first and chains.
    const LONG_PTR old = SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass));
    EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(LoggingProc));
    // Must come before any message other than WM_USER + 1, since Subclass takes the procedure to
    // call from this slot.
    SetWindowLongPtrW(h, 0, old);
    Log::Get().Take();
    EXPECT_EQ(SendMessageW(h, WM_USER + 1, 0, 0), 1234);
    EXPECT_EQ(SendMessageW(h, WM_USER + 2, 5, 6), 0);
    auto log = Log::Get().Take();
    // One entry only: WM_USER + 1 was answered in Subclass and never reached LoggingProc.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].msg, WM_USER + 2);
    EXPECT_EQ(log[0].wp, 5u);

    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(h, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, GetCurrentProcessId());
    DestroyWindow(h);
    // The handle is dead now, so no thread owns it and the answer is 0.
    EXPECT_EQ(GetWindowThreadProcessId(h, &pid), 0u);
}

TEST(Windows, RegisteredMessages) {
    const UINT a = RegisterWindowMessageW(u"Ravo.Test.Message");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    // Names match without regard to case, so both spellings share one number.
    EXPECT_EQ(RegisterWindowMessageW(u"RAVO.test.MESSAGE"), a);
    const UINT b = RegisterWindowMessageW(u"Ravo.Test.Other");
    EXPECT_NE(b, a);
    EXPECT_GE(b, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    // 0 can't be confused with a registered message, as those start at 0xC000.
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

}  // namespace
