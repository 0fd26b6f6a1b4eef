// An overlay decoder's presenter thread with its stop event and run gate:
// one pass per loop while the 1 ms wait on the stop event times out, each
// pass behind the run gate, then the pause the pass asks for.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace overlay {

class PresenterThread {
public:
    // Runs one pass; answers the milliseconds to sleep after it.
    using Pass = std::function<int()>;

    ~PresenterThread() { Stop(); }

    bool Running() const { return thread_.joinable(); }
    // When no thread exists: opens the gate, clears the stop event, starts one.
    void Start(Pass pass);
    // Opens the gate, sets the stop event, waits for the thread, clears the
    // stop event. The sleeps end at once; a pass under way finishes.
    void Stop();
    // The run gate: a closed gate holds the thread before its next pass;
    // closing it waits for a pass under way to end, so nothing is drawn
    // after it returns. Not to be called from a pass.
    void SetGate(bool open);

private:
    void Loop();
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false, gate_ = true, inPass_ = false;
    Pass pass_;
    std::thread thread_;
};

}  // namespace overlay
