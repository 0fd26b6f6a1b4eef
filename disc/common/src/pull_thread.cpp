/*
 * Both functions write the shared state before sending their request through CallWorker, which
 * blocks until the pull loop replies.
 */
#include "discpush/pull_thread.h"

HRESULT StartPullThread(CAMThread* thread, IMemAllocator* allocator, std::atomic<int>* state) {
    if (!allocator) return E_UNEXPECTED;
    if (!thread->ThreadExists()) {
        HRESULT hr = allocator->Commit();
        if (FAILED(hr)) return hr;
        if (!thread->Create()) return E_FAIL;
    }
    *state = kPullStarted;
    return static_cast<HRESULT>(thread->CallWorker(TM_Start));
}

HRESULT StopPullThread(CAMThread* thread, IMemAllocator* allocator, std::atomic<int>* state) {
    if (!thread->ThreadExists()) return S_FALSE;
    *state = kPullStopped;
    if (allocator) allocator->Decommit();
    thread->CallWorker(TM_Exit);
    // Close waits for the thread to exit, so the second decommit runs with no loop left.
    thread->Close();
    if (allocator) allocator->Decommit();
    return S_OK;
}
