// Window records: creation, destruction and the window words. Nothing is
// drawn here; a window is its class, procedure, family and data.
#include <algorithm>
#include <cstring>

#include "classes.h"
#include "ui/gdi.h"
#include "state.h"
#include "win32/sync.h"

using namespace ui::detail;

namespace {

// The FALSE converts to 0 in callers that return LONG_PTR or DWORD, so one helper serves them all.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

enum class Kin { Children, Owned };

// Children or owned windows in creation order; those already on their way
// out are left aside unless asked for.
std::vector<HWND> Related(HWND hwnd, Kin kin, bool withDestroying) {
    // Only handles are collected, so callers can send messages while walking the list with the
    // lock released. A window that goes away meanwhile is simply not found when its handle is
    // looked up.
    std::vector<HWND> out;
    std::lock_guard<std::mutex> g(S().lock);
    for (auto& [h, w] : S().windows) {
        if ((kin == Kin::Children ? w->parent : w->owner) == hwnd &&
            (withDestroying || !w->destroying)) {
            out.push_back(w->handle);
        }
    }
    // The map has no order of its own. Handles are handed out in rising steps, so sorting them
    // gives creation order.
    std::sort(out.begin(), out.end());
    return out;
}

// WM_DESTROY goes to a window before its children, WM_NCDESTROY after them.
void MarkTree(HWND hwnd) {
    {
        std::lock_guard<std::mutex> g(S().lock);
        auto w = FindLocked(hwnd);
        if (!w || w->destroying) return;
        // The whole tree is marked before any message goes out, so a DestroyWindow call made from
        // a WM_DESTROY handler on one of these windows returns at once instead of starting a
        // second teardown.
        w->destroying = true;
    }
    for (HWND child : Related(hwnd, Kin::Children, false)) MarkTree(child);
}

void SendDestroy(HWND hwnd) {
    SendInternal(hwnd, WM_DESTROY, 0, 0);
    // MarkTree has already flagged the children, so they must be asked for explicitly or none
    // would be found. The list is read after the parent's handler has run and reflects what that
    // handler changed.
    for (HWND child : Related(hwnd, Kin::Children, true)) SendDestroy(child);
}

void SendNcDestroy(HWND hwnd) {
    // Children finish first: for a parent P with a child C the order is WM_DESTROY to P, then C,
    // and WM_NCDESTROY to C, then P.
    for (HWND child : Related(hwnd, Kin::Children, true)) SendNcDestroy(child);
    SendInternal(hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard<std::mutex> g(S().lock);
    // The record is dropped only after WM_NCDESTROY, because CallProc needs to find it to deliver
    // that message. The local shared pointer keeps it alive while FinalizeLocked erases the map's
    // reference.
    if (auto w = FindLocked(hwnd)) FinalizeLocked(*w);
}

// Owned windows go first, whole; then the window and its children.
void DestroyTree(HWND hwnd) {
    for (HWND owned : Related(hwnd, Kin::Owned, false)) DestroyTree(owned);
    MarkTree(hwnd);
    SendDestroy(hwnd);
    SendNcDestroy(hwnd);
}

}  // namespace

extern "C" {

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    auto w = std::make_shared<Window>();
    {
        State& s = S();
        std::lock_guard<std::mutex> g(s.lock);
        auto cls = FindClassLocked(className, instance, false);
        if (!cls) {
            Fail(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // HWND_MESSAGE is a marker, not a window, so it becomes a flag and a null parent. That is
        // also why a message-only window passes the WS_CHILD check below without a parent.
        if (parent == HWND_MESSAGE) {
            w->messageOnly = true;
            parent = nullptr;
        } else if (parent && !FindLocked(parent)) {
            Fail(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if ((style & WS_CHILD) && !parent && !w->messageOnly) {
            Fail(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        w->handle = reinterpret_cast<HWND>(s.nextHandle);
        // The first window gets 0x10000, the next 0x10004; values are not reused when a window
        // goes.
        s.nextHandle += 4;
        w->cls = cls;
        w->proc = cls->info.lpfnWndProc;
        // The menu argument carries the control id for a child window. For other windows, parent
        // is recorded as the owner, which ties their lifetimes without making them children.
        if (style & WS_CHILD) {
            w->parent = parent;
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else {
            w->owner = parent;
        }
        w->style = style;
        w->exStyle = exStyle;
        w->instance = instance;
        w->threadId = GetCurrentThreadId();
        // Values below 0x10000 are resource ordinals rather than pointers, so they must not be
        // read as text.
        if (windowName && reinterpret_cast<uintptr_t>(windowName) >= 0x10000) w->text = windowName;
        w->x = x, w->y = y, w->cx = width, w->cy = height;
        w->extra.assign(static_cast<size_t>(cls->info.cbWndExtra), 0);
        ++cls->liveWindows;
        s.windows[reinterpret_cast<uintptr_t>(w->handle)] = w;
        // Called for its effect: the thread gets a queue, and its windows are dropped when it
        // ends.
        CurrentQueueLocked();
    }
    const HWND h = w->handle;
    // CREATESTRUCTW lists height before width and y before x. The parent here is already null for
    // a message-only window.
    CREATESTRUCTW cs{
        param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    if (!SendInternal(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        // A refused WM_NCCREATE gets WM_NCDESTROY but no WM_DESTROY. If the procedure destroyed
        // the window itself, FinalizeLocked finds nothing in the map and does nothing; w still
        // keeps the record valid.
        SendInternal(h, WM_NCDESTROY, 0, 0);
        std::lock_guard<std::mutex> g(S().lock);
        FinalizeLocked(*w);
        return nullptr;
    }
    if (SendInternal(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        // From here on the window counts as created, so refusal takes the full teardown with both
        // destroy messages.
        DestroyWindow(h);
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE while still returning success.
    return IsWindow(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    {
        std::lock_guard<std::mutex> g(S().lock);
        auto w = FindLocked(hwnd);
        if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE);
        if (w->threadId != GetCurrentThreadId()) return Fail(ERROR_ACCESS_DENIED);
        if (w->destroying) return TRUE;  // already on its way out
    }
    // The lock has to be free by now, since the teardown runs window procedures and takes it
    // again.
    DestroyTree(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    std::lock_guard<std::mutex> g(S().lock);
    // Stays TRUE during destruction, until the record is dropped after WM_NCDESTROY.
    return FindLocked(hwnd) ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
        case WM_NCCREATE:
            // CreateWindowExW gives up on zero, so a procedure that passes everything on still
            // gets its window.
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_PAINT: {
            // Unpainted, the area counts as painted: no WM_PAINT again.
            PAINTSTRUCT ps;
            if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
            return 0;
        }
        default:
            return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Neither the handle nor the window's current procedure is looked at, so a replacement
    // procedure can pass messages on to the one SetWindowLongPtrW returned.
    return proc ? proc(hwnd, msg, wp, lp) : 0;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    std::lock_guard<std::mutex> g(S().lock);
    auto w = FindLocked(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        case GWLP_ID:
            return w->id;
        case GWL_STYLE:
            // The 32-bit style is sign-extended: 0x80000000 comes back as a negative number in a
            // 64-bit result.
            return static_cast<LONG>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->exStyle);
        case GWLP_USERDATA:
            return w->userData;
        default:
            break;
    }
    // With 8-byte values and 16 extra bytes, index 8 fits and 9 does not. The sign test is needed
    // as well, because -1 cast to size_t plus 8 wraps to 7 and could pass.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
        return Fail(ERROR_INVALID_INDEX);
    }
    LONG_PTR v;
    // The index need not be aligned, hence a byte copy.
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> g(S().lock);
    auto w = FindLocked(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    LONG_PTR old = 0;
    switch (index) {
        case GWLP_WNDPROC:
            // A window must keep a procedure, as CallProc answers 0 for a null one.
            if (!value) return Fail(ERROR_INVALID_PARAMETER);
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            return old;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            return old;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            return old;
        case GWL_STYLE:
            old = static_cast<LONG>(w->style);
            // Only the stored value changes; no message is sent.
            w->style = static_cast<DWORD>(value);
            return old;
        case GWL_EXSTYLE:
            old = static_cast<LONG>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            return old;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            return old;
        default:
            break;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
        return Fail(ERROR_INVALID_INDEX);
    }
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pid) {
    std::lock_guard<std::mutex> g(S().lock);
    auto w = FindLocked(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // Every window here belongs to this process. On failure *pid is left as it was.
    if (pid) *pid = GetCurrentProcessId();
    return w->threadId;
}

}  // extern "C"
