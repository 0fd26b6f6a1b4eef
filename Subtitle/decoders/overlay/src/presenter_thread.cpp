/*
 * Runs a caller's pass repeatedly on one thread. The stop, gate and in-pass flags share one mutex
 * and condition variable, so a change to any of them wakes whoever waits.
 */
#include "overlay/presenter_thread.h"

#include <chrono>

namespace overlay {

void PresenterThread::Start(Pass pass) {
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mu_);
        gate_ = true;
        stop_ = false;
    }
    pass_ = std::move(pass);
    thread_ = std::thread([this] { Loop(); });
}

void PresenterThread::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mu_);
        gate_ = true;
        stop_ = true;
    }
    cv_.notify_all();
    // The join happens without the mutex, which Loop needs in order to see the stop and leave.
    thread_.join();
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = false;
}

void PresenterThread::SetGate(bool open) {
    std::unique_lock<std::mutex> lock(mu_);
    gate_ = open;
    cv_.notify_all();
    // A pass closing its own gate would wait for itself forever, so that thread skips the wait.
    if (!open && std::this_thread::get_id() != thread_.get_id())
        cv_.wait(lock, [this] { return !inPass_; });
}

void PresenterThread::Loop() {
    using std::chrono::milliseconds;
    std::unique_lock<std::mutex> lock(mu_);
    while (!cv_.wait_for(lock, milliseconds(1), [this] { return stop_; })) {
        cv_.wait(lock, [this] { return gate_ || stop_; });
        if (stop_) break;
        inPass_ = true;
        // The pass runs unlocked so that Stop and SetGate can change the flags meanwhile; inPass_
        // tells them it is under way.
        lock.unlock();
        const int sleepMs = pass_();
        lock.lock();
        inPass_ = false;
        cv_.notify_all();
        cv_.wait_for(lock, milliseconds(sleepMs), [this] { return stop_; });
    }
}

}  // namespace overlay
