// Thread objects: signalled when the thread ends. Threads the layer did not
// start (the main thread, std::thread) get an object on first use.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "kernel_object.h"

namespace win32::detail {

class ThreadObject final : public KernelObject {
public:
    ThreadObject() : KernelObject(ObjectKind::Thread) {}

    bool Waitable() const override { return true; }
    bool Signaled(DWORD) const override { return exited; }

    // Marks the thread ended with its code and wakes its waiters.
    void Finish(DWORD code);

    std::atomic<DWORD> threadId{0};
    std::atomic<int> priority{0};
    bool exited = false;            // wait lock
    DWORD exitCode = STILL_ACTIVE;  // wait lock

    // Start-up and suspension.
    std::mutex startLock;
    std::condition_variable startCv;
    DWORD suspendCount = 0;  // startLock
    bool started = false;    // startLock: threadId is known
};

// The calling thread's object (created for threads the layer did not start).
Ref<ThreadObject> CurrentThreadObject();

}  // namespace win32::detail
