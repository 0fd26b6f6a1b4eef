/*
 * Looks the folded name up in the shared State under its lock and, on a miss, takes the next
 * number, from 0xC000 up to 0xFFFF.
 */
#include "state.h"
#include "win32/sync.h"

using namespace ui::detail;

extern "C" {

// One number per name for the process, names compared case-insensitively.
UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !name[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    const std::u16string key = Fold(name);
    auto it = s.registeredMessages.find(key);
    if (it != s.registeredMessages.end()) return it->second;
    // Names already registered still succeed once the range is used up.
    if (s.nextMessage > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const UINT id = s.nextMessage++;
    s.registeredMessages.emplace(key, id);
    return id;
}

}  // extern "C"
