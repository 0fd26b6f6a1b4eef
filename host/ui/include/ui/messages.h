// Windows without a display server: the message half. Window handles,
// classes and procedures, a message queue per thread, post/send/peek/get/
// dispatch, thread messages, registered messages and timers.
#pragma once

#include "win32/types.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW;

typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW;

#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_ERASEBKGND 0x0014u
#define WM_SHOWWINDOW 0x0018u
#define WM_NCCREATE 0x0081u
#define WM_NCDESTROY 0x0082u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_COMMAND 0x0111u
#define WM_TIMER 0x0113u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_MOUSEWHEEL 0x020Au
#define WM_USER 0x0400u
#define WM_APP 0x8000u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))
#define GWLP_HWNDPARENT (-8)
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<intptr_t>(0xFFFF)))

#ifndef WS_CHILD
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#endif

// GetQueueStatus bits: high word what is queued, low word what arrived
// since the last look.
#ifndef QS_KEY
#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
#endif

#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

#ifndef ERROR_TLW_WITH_WSCHILD
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_INDEX 1413L
#endif

extern "C" {
RAVO_API WORD RegisterClassW(const WNDCLASSW* wc);
RAVO_API BOOL UnregisterClassW(LPCWSTR name, HINSTANCE instance);
RAVO_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                              int x, int y, int width, int height, HWND parent, HMENU menu,
                              HINSTANCE instance, LPVOID param);
RAVO_API BOOL DestroyWindow(HWND hwnd);
RAVO_API BOOL IsWindow(HWND hwnd);
RAVO_API LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
RAVO_API LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
RAVO_API LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
RAVO_API LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
RAVO_API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pid);

RAVO_API BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Runs the procedure at once on the window's thread; from another thread it
// waits until the owner thread's message loop has run it.
RAVO_API LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
RAVO_API BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wp, LPARAM lp);
RAVO_API void PostQuitMessage(int code);
// -1 on error, 0 on WM_QUIT, else 1.
RAVO_API BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
RAVO_API BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
RAVO_API LRESULT DispatchMessageW(const MSG* msg);
RAVO_API BOOL TranslateMessage(const MSG* msg);
RAVO_API DWORD GetQueueStatus(UINT flags);
RAVO_API BOOL WaitMessage(void);
// 0xC000 .. 0xFFFF, the same number for the same name (case-insensitive).
RAVO_API UINT RegisterWindowMessageW(LPCWSTR name);

RAVO_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc);
RAVO_API BOOL KillTimer(HWND hwnd, UINT_PTR id);
}

namespace ui {
// Runs the calling thread's message loop until the predicate holds or the
// time-out passes; for tests and the host program. True when it held.
RAVO_API bool PumpMessagesUntil(bool (*done)(void*), void* ctx, DWORD timeoutMs);
}  // namespace ui
