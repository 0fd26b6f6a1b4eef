// A stream job's source on the network: one worker thread runs libcurl
// transfers and keeps a bounded window of the resource; reads are served from
// the window, and a read far from it restarts the transfer there with a byte
// range when the server takes ranges.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "byte_window.h"
#include "net_common.h"
#include "source.h"

struct IStreamingState;

namespace wirewarden {

class RemoteSource final : public Source, public std::enable_shared_from_this<RemoteSource> {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        size_t windowCap = 64u << 20;     // bytes kept in memory
        size_t keepBehind = 4u << 20;     // kept below the last read when trimming
        size_t resumeRoom = 256u << 10;   // room that lets a paused transfer go on
        LONGLONG aheadRestart = 2 << 20;  // a read this far past the window restarts there
    };
    static std::shared_ptr<RemoteSource> Create(const std::string& url, IStreamingState* listener);
    RemoteSource(const std::string& url, IStreamingState* listener);
    ~RemoteSource() override;

    HRESULT Start(DWORD timeoutMs) override;
    HRESULT Stop() override;
    HRESULT Read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* got, bool wait,
                 DWORD timeoutMs) override;
    HRESULT Size(LONGLONG* total, LONGLONG* buffered) override;
    HRESULT SeekTime(double milliseconds) override;
    void Exit() override;
    void Shutdown() override;
    bool Lost() override;
    HRESULT Failure() override;
    bool Ready() override;
    bool Seekable() override;
    bool LengthKnown() override;
    std::string ProtocolInfo() override;

    void SetTimeout(DWORD ms) override;
    void SetWindow(size_t bytes) override;

private:
    struct Request {
        LONGLONG offset = 0;
        double timeMs = -1;  // >= 0: a time seek
    };
    void Worker();
    void RunTransfer(const Request& request);
    // Called with the lock held when the answer's headers are in.
    void TakeHeaders(const Request& request);
    bool TransferWanted();  // lock held: no exit, stop, stall or new request
    // Lock held: the running transfer brought no byte for the time-out.
    bool StalledLocked(Clock::time_point now) const;
    // Lock held: fails the running transfer as stalled and wakes its worker.
    void FailStalledLocked();
    void RequestLocked(const Request& request);
    void EnsureWorkerLocked();
    void Notify(int event, HRESULT code);
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    size_t Write(const char* data, size_t n);
    // Drops what lies more than keepBehind below `read`.
    void TrimLocked(LONGLONG read);
    LONGLONG LowestRecentReadLocked() const;

    const std::string url_;
    IStreamingState* const listener_;
    Limits limits_;
    DWORD timeoutMs_ = 20000;  // connecting, and the longest a transfer may bring nothing

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    std::thread worker_;

    std::mutex mu_;
    std::condition_variable cv_;
    // The window [base_, base_ + window_.size()) of the resource.
    ByteWindow window_;
    LONGLONG base_ = 0;
    LONGLONG total_ = -1;  // -1: not known
    LONGLONG lastRead_ = 0;
    // Where the last few reads began: pins reading apart all keep their bytes.
    static constexpr size_t kRecentReads = 8;
    LONGLONG recentReads_[kRecentReads] = {};
    size_t recentNext_ = 0;
    // The least window end a waiting read needs; a write reaching it wakes them.
    static constexpr LONGLONG kNoWake = 0x7FFFFFFFFFFFFFFF;
    LONGLONG wakeAt_ = kNoWake;
    int waiting_ = 0;       // reads waiting for bytes not here
    bool started_ = false;  // a transfer was asked for at least once
    bool pending_ = false;  // a new request waits for the worker
    Request request_;
    bool active_ = false;  // a transfer runs
    bool stopping_ = false;
    bool exiting_ = false;
    bool headers_ = false;   // the current transfer's answer is in
    bool accepted_ = false;  // ... and the server took the request
    bool ended_ = false;     // the transfer reached the end of the resource
    bool failed_ = false;
    HRESULT failure_ = S_OK;
    bool seekable_ = false;
    bool paused_ = false;
    bool stalled_ = false;         // the running transfer brought nothing for the time-out
    Clock::time_point lastBytes_;  // when the running transfer last moved (or was paused)
    bool stopped_ = false;         // held by Stop until the next Start
    Request current_;              // the transfer that runs
    std::string contentType_;
    std::string features_;
};

}  // namespace wirewarden
