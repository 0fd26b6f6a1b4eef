// The window manager's state: windows, classes, one queue per thread,
// timers. One lock guards it all; window procedures always run unlocked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/messages.h"

namespace ui::gdi {
struct Bitmap;
}

namespace ui::detail {

using Clock = std::chrono::steady_clock;

struct WindowClass {
    std::u16string name;
    std::u16string key;  // folded for case-insensitive lookup
    WORD atom = 0;
    WNDCLASSW info{};
    int liveWindows = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    HWND parent = nullptr;  // for WS_CHILD windows
    HWND owner = nullptr;   // for top-level windows created with a parent
    bool messageOnly = false;
    bool destroying = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    DWORD threadId = 0;
    std::u16string text;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::vector<unsigned char> extra;
    std::shared_ptr<gdi::Bitmap> surface;  // the client area's pixels, made on first draw
    RECT update{};                         // the invalid part of the client area
    bool paintQueued = false;              // a WM_PAINT waits in the queue
};

struct Queue;

struct SentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<Queue> sender;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    DWORD threadId;
    UINT interval;
    TIMERPROC proc;
    Clock::time_point due;
};

struct Queue {
    DWORD threadId = 0;
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    DWORD newBits = 0;      // QS_* that arrived since the last look
    uint64_t arrivals = 0;  // for WaitMessage: anything new since the last look
    uint64_t seen = 0;
};

struct State {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
    uintptr_t nextHandle = 0x10000;
    std::vector<std::shared_ptr<WindowClass>> classes;
    WORD nextAtom = 0xC000;
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimerId = 0x7F00;
    std::unordered_map<std::u16string, UINT> registeredMessages;
    UINT nextMessage = 0xC000;
};

// Never destroyed: threads may still be leaving after static destruction.
State& S();

std::u16string Fold(const WCHAR* s);

// The window behind a handle, while it is alive or being destroyed.
std::shared_ptr<Window> FindLocked(HWND hwnd);
// The queue of a thread, made on first use.
std::shared_ptr<Queue> QueueLocked(DWORD threadId);
// The calling thread's queue; its messages are dropped when the thread ends.
std::shared_ptr<Queue> CurrentQueueLocked();
// Records an arrival and wakes the thread wherever it waits.
void NotifyLocked(Queue& q, DWORD bits);

// Calls a window's procedure here, without the lock.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// SendMessage without argument checks beyond the handle.
LRESULT SendInternal(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Waits for the calling thread's next message (sent ones run meanwhile);
// false when the deadline passes first.
bool WaitForMessage(HWND filter, UINT min, UINT max, const Clock::time_point* deadline, bool remove,
                    MSG* out);

// Runs every message other threads have sent to q's thread; true if any ran.
bool ProcessSentLocked(std::unique_lock<std::mutex>& lk, Queue& q);

// Timers (timers.cpp): the earliest due time of a thread's timers, and the
// next due WM_TIMER matching a filter.
bool NextTimerDueLocked(DWORD threadId, Clock::time_point* due);
bool TakeTimerLocked(DWORD threadId, HWND filter, UINT min, UINT max, bool remove, MSG* out);
bool TimerAliveLocked(HWND hwnd, UINT_PTR id, TIMERPROC proc);
void DropTimersLocked(HWND hwnd, DWORD threadId);

// Drops what refers to a window that is gone (window list, queued messages,
// timers, class count).
void FinalizeLocked(Window& w);

}  // namespace ui::detail
