// Start and stop of a disc source's pull thread over the allocator it draws
// buffers from; the loop itself is each source's own.
#pragma once

#include <atomic>

#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"

enum PullerRequest : DWORD { TM_Pause = 0, TM_Start = 1, TM_Exit = 2 };
enum PullerState : int { kPullStarted = 1, kPullStopped = 2 };

// Commits the allocator, creates the thread when it has none, marks it
// started and asks it to start.
HRESULT StartPullThread(CAMThread* thread, IMemAllocator* allocator, std::atomic<int>* state);
// Ends the thread; S_FALSE without one. The decommit comes first so that a
// loop waiting for a buffer leaves, and again after, for a buffer taken meanwhile.
HRESULT StopPullThread(CAMThread* thread, IMemAllocator* allocator, std::atomic<int>* state);
