// A stream job: the source it reads, its parameters, its read cursor and the
// probe of its first bytes. Jobs live in a table keyed by handle so that a
// stale handle is refused and a job outlives the calls still using it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "source.h"
#include "wirewarden/wirewarden.h"

namespace wirewarden {

class Job {
public:
    Job(std::shared_ptr<Source> source, IStreamingState* listener)
        : source_(std::move(source)), listener_(listener) {}

    Source& source() { return *source_; }
    HRESULT Parameter(int code, INT_PTR value);
    HRESULT Preprocess(int* kind, int* subKind);
    HRESULT Read(void* buffer, LONGLONG position, DWORD length, DWORD* read, bool wait);
    void SetCursor(LONGLONG position) { cursor_ = position; }
    HRESULT MediaHeader(void* buffer, INT_PTR size);
    DWORD TimeoutMs() const { return timeoutMs_; }
    void NoteReadyToPlay() { readyToPlay_ = true; }

private:
    std::shared_ptr<Source> source_;
    IStreamingState* const listener_;  // not owned
    std::atomic<LONGLONG> cursor_{0};
    std::atomic<DWORD> timeoutMs_{20000};
    std::atomic<bool> readyToPlay_{false};
    std::mutex mu_;  // parameters and the header
    std::map<int, INT_PTR> params_;
    IStreamingTime* timeSink_ = nullptr;
    std::vector<BYTE> header_;
};

// The table of live jobs.
HSMIJOB AddJob(std::shared_ptr<Job> job);
std::shared_ptr<Job> FindJob(HSMIJOB handle);
std::shared_ptr<Job> TakeJob(HSMIJOB handle);

}  // namespace wirewarden
