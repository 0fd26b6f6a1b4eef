// Bounded polling for tests that watch another thread: a hang fails the test
// instead of stalling the run.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// How long the recording sinks wait for what a test expects by default:
// the waits end as soon as it holds, so the bound only has to tell a hang
// from a loaded machine.
inline constexpr int kSinkWaitMs = 60000;

// Polls the condition every millisecond until it holds or the limit passes;
// true when it held.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
