/*
 * Maps handles to shared jobs under one lock. FindJob returns its own share, so a job stays alive
 * during a call even if TakeJob removes it meanwhile; TakeJob moves the table's share out, so the
 * job is never destroyed under the lock.
 */
#include "job.h"

#include <unordered_map>

namespace wirewarden {
namespace {

struct Table {
    std::mutex mu;
    std::unordered_map<HSMIJOB, std::shared_ptr<Job>> jobs;
    HSMIJOB next = 0x5100;  // handles are never reused
};

Table& Jobs() {
    static Table* table = new Table;  // lives as long as the process
    return *table;
}

}  // namespace

HSMIJOB AddJob(std::shared_ptr<Job> job) {
    Table& t = Jobs();
    std::lock_guard<std::mutex> lk(t.mu);
    // The first handle is 0x5101. Zero is left to report a failed insertion.
    HSMIJOB h = ++t.next;
    try {
        t.jobs.emplace(h, std::move(job));
    } catch (...) {
        return 0;
    }
    return h;
}

std::shared_ptr<Job> FindJob(HSMIJOB handle) {
    Table& t = Jobs();
    std::lock_guard<std::mutex> lk(t.mu);
    auto it = t.jobs.find(handle);
    return it == t.jobs.end() ? nullptr : it->second;
}

std::shared_ptr<Job> TakeJob(HSMIJOB handle) {
    Table& t = Jobs();
    std::lock_guard<std::mutex> lk(t.mu);
    auto it = t.jobs.find(handle);
    if (it == t.jobs.end()) return nullptr;
    std::shared_ptr<Job> job = std::move(it->second);
    t.jobs.erase(it);
    return job;
}

}  // namespace wirewarden
