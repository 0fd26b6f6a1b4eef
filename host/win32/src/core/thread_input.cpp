#include <mutex>
#include <unordered_map>

#include "win32/sync.h"

namespace win32 {

// Auto-reset: a message wait that wakes on it takes the wake-up; the queue
// itself remains the record of what is waiting.
HANDLE ThreadInputEvent(DWORD threadId) {
    static std::mutex* lock = new std::mutex;
    static auto* events = new std::unordered_map<DWORD, HANDLE>;
    std::lock_guard<std::mutex> g(*lock);
    HANDLE& ev = (*events)[threadId];
    if (!ev) ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return ev;
}

}  // namespace win32
