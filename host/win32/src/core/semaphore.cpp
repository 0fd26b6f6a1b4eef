/*
 * Counting semaphores on the shared wait core. An object is signalled while its count is above
 * zero, a satisfied wait takes one from the count, and ReleaseSemaphore adds to it and then serves
 * the queued waiters. Waiting and releasing both touch the count under WaitLock().
 */
#include "kernel_object.h"
#include "wait_core.h"
#include "win32/text.h"

namespace win32::detail {
namespace {

class SemaphoreObject final : public KernelObject {
public:
    SemaphoreObject(LONG initial, LONG maximum)
        : KernelObject(ObjectKind::Semaphore), count(initial), max(maximum) {}
    bool Waitable() const override { return true; }
    bool Signaled(DWORD) const override { return count > 0; }
    // Runs right after Signaled answered true under the same lock, so the count cannot drop below
    // zero. False tells the wait core that nothing was abandoned.
    bool Consume(DWORD) override {
        --count;
        return false;
    }

    LONG count;  // wait lock
    const LONG max;
};

}  // namespace
}  // namespace win32::detail

using namespace win32::detail;

extern "C" {

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateNamed(name, ObjectKind::Semaphore,
                       [&] { return new SemaphoreObject(initialCount, maximumCount); });
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount,
                        LPCSTR name) {
    std::u16string wide = name ? win32::Utf8ToUtf16(name) : std::u16string();
    return CreateSemaphoreW(sa, initialCount, maximumCount, name ? wide.c_str() : nullptr);
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount) {
    Ref<SemaphoreObject> s = LookupAs<SemaphoreObject>(h, ObjectKind::Semaphore);
    if (!s) return FALSE;
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(WaitLock());
    // Compared by subtraction because count + releaseCount could overflow. With max 5 and count 3,
    // releasing 3 fails and the count stays 3.
    if (releaseCount > s->max - s->count) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (previousCount) *previousCount = s->count;
    s->count += releaseCount;
    // Must follow the addition, since waiters are served only while the count is positive.
    WakeWaiters(*s);
    return TRUE;
}

}  // extern "C"
