/*
 * Builds the shared test environment once and supplies scripted inputs and thread-safe recorders.
 * Env writes a reproducible data file and starts the servers over its folder. ScriptedAddresses
 * turns a test's Change into a wake-up of whoever blocks in WaitForChange, and the recorders
 * collect callbacks under a lock and hand out copies, so tests can poll while other threads
 * report.
 */
#include "job_env.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/wait.h"

namespace jobtest {

// The same seed gives the same bytes on every run, since the mt19937 sequence is fixed by the
// standard.
std::vector<BYTE> Noise(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<BYTE> v(size);
    for (auto& b : v) b = static_cast<BYTE>(gen() >> 11);
    return v;
}

JobEnv& Env() {
    // The object is never deleted, so the exit handler can still reach it.
    static JobEnv* env = [] {
        auto* e = new JobEnv;
        e->dir = testsupport::FreshFolder("streamjob");
        // 1,048,909 bytes, not a multiple of 4096, so the file ends in a partial block.
        e->data = Noise((1u << 20) + 333, 28);
        testsupport::WriteBytes(e->dir + "/data.bin", e->data);
        if (!e->server.Start(e->dir)) ADD_FAILURE() << "test server did not start";
        if (nettest::NginxServer::Installed())
            e->nginxUp = e->nginx.Start(e->dir, testsupport::FreshFolder("streamjob_nginx"));
        std::atexit([] {
            Env().server.Stop();
            Env().nginx.Stop();
        });
        return e;
    }();
    return *env;
}

int RecordingListener::OnStreamingEvent(int type, ...) {
    std::lock_guard<std::mutex> g(lock_);
    events_.push_back(type);
    return 0;
}

int RecordingListener::OnStreamingTime(int first, int second) {
    std::lock_guard<std::mutex> g(lock_);
    times_.emplace_back(first, second);
    return 0;
}

std::vector<int> RecordingListener::Events() const {
    std::lock_guard<std::mutex> g(lock_);
    return events_;
}

int RecordingListener::Count(int type) const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(std::count(events_.begin(), events_.end(), type));
}

std::vector<std::pair<int, int>> RecordingListener::Times() const {
    std::lock_guard<std::mutex> g(lock_);
    return times_;
}

ScriptedAddresses::ScriptedAddresses(int count)
    : count_(count), changeFd_(eventfd(0, EFD_CLOEXEC)) {}

ScriptedAddresses::~ScriptedAddresses() { close(changeFd_); }

void ScriptedAddresses::Change(int count) {
    // The count is stored before the wake-up, or the woken reader could still see the old one.
    count_ = count;
    uint64_t one = 1;
    if (write(changeFd_, &one, sizeof one) != sizeof one) std::abort();
}

// Returns false once stopFd is ready, even if a change is pending too. An interrupted poll is
// retried. The read resets the counter, so two changes made before it give one report.
bool ScriptedAddresses::WaitForChange(int stopFd) {
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {changeFd_, POLLIN, 0}};
    while (poll(fds, 2, -1) <= 0) {
    }
    if (fds[0].revents) return false;
    uint64_t n = 0;
    if (read(changeFd_, &n, sizeof n) != sizeof n) std::abort();
    return true;
}

void RecordingHandler::NetworkChanged(bool restored) {
    std::lock_guard<std::mutex> g(lock_);
    reports_.push_back(restored);
}

std::vector<bool> RecordingHandler::Reports() const {
    std::lock_guard<std::mutex> g(lock_);
    return reports_;
}

bool RecordingHandler::WaitForReports(size_t n, int ms) const {
    return testsupport::WaitUntil([&] { return Reports().size() >= n; },
                                  std::chrono::milliseconds(ms));
}

}  // namespace jobtest
