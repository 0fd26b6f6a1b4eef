#include <set>
#include <utility>

#include "kernel_object.h"
#include "thread_object.h"
#include "wait_core.h"
#include "win32/text.h"

namespace win32::detail {
namespace {

class MutexObject;

// Every live mutex (wait lock), for abandoning those of a thread that ends.
std::set<MutexObject*>& LiveMutexes() {
    static auto* live = new std::set<MutexObject*>;
    return *live;
}

// Owned by one thread at a time, recursively.
class MutexObject final : public KernelObject {
public:
    MutexObject() : KernelObject(ObjectKind::Mutex) {
        std::lock_guard<std::mutex> g(WaitLock());
        LiveMutexes().insert(this);
    }
    ~MutexObject() override {
        std::lock_guard<std::mutex> g(WaitLock());
        LiveMutexes().erase(this);
    }
    bool Waitable() const override { return true; }
    bool Signaled(DWORD tid) const override { return owner == 0 || owner == tid; }
    bool Consume(DWORD tid) override {
        owner = tid;
        ++recursion;
        return std::exchange(abandoned, false);
    }

    DWORD owner = 0;      // wait lock
    DWORD recursion = 0;  // wait lock
    bool abandoned = false;
};

}  // namespace

void AbandonMutexesOf(DWORD threadId) {
    for (MutexObject* m : LiveMutexes()) {
        if (m->owner != threadId) continue;
        m->owner = 0;
        m->recursion = 0;
        m->abandoned = true;
        WakeWaiters(*m);
    }
}
}  // namespace win32::detail

using namespace win32::detail;

extern "C" {

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    // Owned from the start when new (not yet visible to anyone else).
    return CreateNamed(name, ObjectKind::Mutex, [&] {
        auto* m = new MutexObject;
        if (initialOwner) {
            CurrentThreadObject();  // so that its end abandons the mutex
            std::lock_guard<std::mutex> g(WaitLock());
            m->Consume(GetCurrentThreadId());
        }
        return m;
    });
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name) {
    std::u16string wide = name ? win32::Utf8ToUtf16(name) : std::u16string();
    return CreateMutexW(sa, initialOwner, name ? wide.c_str() : nullptr);
}

BOOL ReleaseMutex(HANDLE h) {
    Ref<MutexObject> m = LookupAs<MutexObject>(h, ObjectKind::Mutex);
    if (!m) return FALSE;
    std::lock_guard<std::mutex> g(WaitLock());
    if (m->owner != GetCurrentThreadId()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--m->recursion == 0) {
        m->owner = 0;
        WakeWaiters(*m);
    }
    return TRUE;
}

}  // extern "C"
