/*
 * Serves reads of an HTTP resource from a bounded in-memory window that one worker thread fills
 * through libcurl. Callers post a Request under mu_; Worker picks it up, RunTransfer drives curl,
 * and Write appends to window_ and wakes readers through cv_. The easy handle is used by the
 * worker alone between construction and destruction, so other threads steer a transfer by setting
 * flags that TransferWanted tests and then waking the poll. Listener events go out with the lock
 * released, and Exit is final.
 */
#include "remote_source.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cinttypes>
#include <cstdio>

#include "wirewarden/wirewarden.h"

namespace wirewarden {
namespace {

// "bytes a-b/N" or "bytes */N"; N may be '*' (-1).
bool ParseContentRange(const std::string& v, LONGLONG* first, LONGLONG* total) {
    long long a = -1, b = -1;
    char rest[32] = {};
    if (std::sscanf(v.c_str(), "bytes %lld-%lld/%31s", &a, &b, rest) == 3) {
        if (a < 0 || b < a) return false;
        *first = a;
    } else if (std::sscanf(v.c_str(), "bytes */%31s", rest) == 1) {
        *first = -1;
    } else {
        return false;
    }
    if (rest[0] == '*') {
        *total = -1;
        return true;
    }
    char* end = nullptr;
    long long n = std::strtoll(rest, &end, 10);
    if (end == rest || n < 0) return false;
    *total = n;
    return true;
}

}  // namespace

std::shared_ptr<RemoteSource> RemoteSource::Create(const std::string& url,
                                                   IStreamingState* listener) {
    // Comes before the constructor, whose initialiser list already creates libcurl handles.
    EnsureCurl();
    std::shared_ptr<RemoteSource> s(new (std::nothrow) RemoteSource(url, listener));
    // If only one handle was created, dropping s runs the destructor, which frees whichever
    // exists.
    if (!s || !s->multi_ || !s->easy_) return nullptr;
    return s;
}

RemoteSource::RemoteSource(const std::string& url, IStreamingState* listener)
    : url_(url), listener_(listener), multi_(curl_multi_init()), easy_(curl_easy_init()) {}

RemoteSource::~RemoteSource() {
    if (worker_.joinable()) {
        // The worker holds a reference; when it drops the last one we run on it.
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else
            worker_.join();
    }
    // RunTransfer takes the easy handle out of the multi handle before it returns, so the two can
    // be cleaned up separately here.
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
}

void RemoteSource::SetTimeout(DWORD ms) {
    std::lock_guard<std::mutex> lk(mu_);
    timeoutMs_ = ms;
}

void RemoteSource::SetWindow(size_t bytes) {
    std::lock_guard<std::mutex> lk(mu_);
    // The other limits scale with the cap: 16 MiB keeps 1 MiB behind a read, resumes a paused
    // transfer at 4 MiB of room and restarts for reads more than 8 MiB ahead.
    limits_.windowCap = bytes;
    limits_.keepBehind = bytes / 16;
    limits_.resumeRoom = bytes / 4;
    limits_.aheadRestart = static_cast<LONGLONG>(bytes / 2);
}

// A pending request counts as a reason to stop, since the worker must leave the running transfer
// before it can take the next one.
bool RemoteSource::TransferWanted() { return !exiting_ && !stopping_ && !pending_ && !stalled_; }

// A paused transfer cannot stall: curl delivers nothing while the window is full, however long
// that lasts.
bool RemoteSource::StalledLocked(Clock::time_point now) const {
    return active_ && !paused_ && !stalled_ &&
           now - lastBytes_ >= std::chrono::milliseconds(timeoutMs_);
}

// Called by the worker's loop or by a read that timed out. It only marks the failure; RunTransfer
// then leaves its loop and sends the event, so the listener hears of it from the worker.
void RemoteSource::FailStalledLocked() {
    stalled_ = true;
    failed_ = true;
    failure_ = kTimeout;
    headers_ = true;
    cv_.notify_all();
    curl_multi_wakeup(multi_);
}

void RemoteSource::EnsureWorkerLocked() {
    if (worker_.joinable()) return;
    // The thread owns a reference, so the object outlives Worker. The destructor therefore cannot
    // run before Exit has ended the loop, once a worker exists.
    std::shared_ptr<RemoteSource> self = shared_from_this();
    worker_ = std::thread([self] { self->Worker(); });
}

// There is one request slot: a newer request replaces one the worker has not taken yet. Both
// wake-ups are needed, as the worker may be waiting on cv_ or inside curl_multi_poll.
void RemoteSource::RequestLocked(const Request& request) {
    request_ = request;
    pending_ = true;
    started_ = true;
    stopping_ = false;
    EnsureWorkerLocked();
    cv_.notify_all();
    curl_multi_wakeup(multi_);
}

void RemoteSource::Worker() {
    for (;;) {
        Request r;
        {
            std::unique_lock<std::mutex> lk(mu_);
            cv_.wait(lk, [&] { return exiting_ || pending_; });
            // Exit wins over a pending request, which is then dropped.
            if (exiting_) break;
            r = request_;
            pending_ = false;
            stopping_ = false;
            // The window survives only when the request continues at its end. With base_ 1000 and
            // 500 bytes held, offset 1500 keeps them, while 1200 or any time seek empties the
            // window.
            if (r.timeMs >= 0 || r.offset != base_ + static_cast<LONGLONG>(window_.size())) {
                window_.Clear();
                base_ = r.offset;
            }
            if (r.timeMs >= 0) total_ = -1;
            current_ = r;
            // Answers of the previous transfer are cleared in the same locked step that clears
            // pending_, so a waiter that sees pending_ false never takes old flags for new ones.
            headers_ = accepted_ = ended_ = failed_ = paused_ = stalled_ = false;
            failure_ = S_OK;
            active_ = true;
            lastBytes_ = Clock::now();
            cv_.notify_all();
        }
        RunTransfer(r);
    }
    std::lock_guard<std::mutex> lk(mu_);
    active_ = false;
    cv_.notify_all();
}

void RemoteSource::RunTransfer(const Request& r) {
    // Drops the options of the previous transfer, such as its range and header list, but keeps
    // live connections for reuse. Every option has to be set again below.
    curl_easy_reset(easy_);
    DWORD connectMs;
    long piece;
    {
        std::lock_guard<std::mutex> lk(mu_);
        connectMs = timeoutMs_;
        // A sixteenth of the window, held between 16 KiB and 512 KiB: the default 64 MiB window
        // gives 512 KiB, a 1 MiB window 64 KiB.
        piece =
            static_cast<long>(std::clamp<size_t>(limits_.windowCap / 16, 16u << 10, 512u << 10));
    }
    SetCommonOptions(easy_, url_, connectMs);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &RemoteSource::OnWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // Large pieces (libcurl's default is 16 KiB): fewer receive calls and turns
    // of the window's lock; small beside the window, so pausing works as before.
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, piece);
    char range[40];
    if (r.offset > 0) {
        std::snprintf(range, sizeof range, "%lld-", static_cast<long long>(r.offset));
        curl_easy_setopt(easy_, CURLOPT_RANGE, range);
    }
    // curl does not copy this list, so it is freed only after the handle has left the multi
    // handle.
    struct curl_slist* headers = nullptr;
    if (r.timeMs >= 0) {
        char seek[80];
        // 90500 ms becomes "npt=90.500-", from that time to the end.
        std::snprintf(seek, sizeof seek, "TimeSeekRange.dlna.org: npt=%.3f-", r.timeMs / 1000.0);
        headers = curl_slist_append(nullptr, seek);
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
    }
    curl_multi_add_handle(multi_, easy_);
    for (;;) {
        int running = 0;
        // Runs OnWrite on this thread, and Write takes mu_, so the lock must not be held here.
        if (curl_multi_perform(multi_, &running) != CURLM_OK || !running) break;
        bool resume = false;
        {
            std::lock_guard<std::mutex> lk(mu_);
            if (StalledLocked(Clock::now())) FailStalledLocked();
            if (!TransferWanted()) break;
            if (paused_) {
                lastBytes_ = Clock::now();  // held by us, not stalled
                TrimLocked(LowestRecentReadLocked());
                // A read waits for bytes a full window cannot take: keep only
                // what the last read may still want, as other reads will refetch.
                if (window_.size() + limits_.resumeRoom > limits_.windowCap && wakeAt_ != kNoWake)
                    TrimLocked(lastRead_);
                // Resuming needs resumeRoom free, not just one byte, so the transfer does not flip
                // between paused and running with each small read.
                if (window_.size() + limits_.resumeRoom <= limits_.windowCap) {
                    paused_ = false;
                    resume = true;
                    lastBytes_ = Clock::now();
                }
            }
        }
        // Also outside the lock: curl may hand over the held data through OnWrite within this
        // call.
        if (resume) curl_easy_pause(easy_, CURLPAUSE_CONT);
        // The 200 ms limit bounds how late a stall or new room in the window is noticed when
        // nobody calls curl_multi_wakeup.
        curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
    }
    bool done = false;
    CURLcode rc = CURLE_OK;
    int left = 0;
    // Results must be read before the handle is removed, because removal discards its messages.
    while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
        if (m->msg == CURLMSG_DONE) {
            done = true;
            rc = m->data.result;
        }
    }
    curl_multi_remove_handle(multi_, easy_);
    curl_slist_free_all(headers);

    int event = 0;
    HRESULT code = S_OK;
    {
        std::lock_guard<std::mutex> lk(mu_);
        active_ = false;
        // A stall may have been flagged by a reader; the event is still sent from here.
        if (stalled_) {
            if (!exiting_) {
                event = SMI_EVENT_CONNECT_FAILED;
                code = failure_;
            }
        } else if (TransferWanted() && done) {
            // An answer without a body never reaches Write, so its headers are taken now. This may
            // empty the window, hence end is computed afterwards.
            if (!headers_ && rc == CURLE_OK) TakeHeaders(r);
            LONGLONG end = base_ + static_cast<LONGLONG>(window_.size());
            // The flags are tested before rc: when Write returns 0 after a refusal or a 416, curl
            // reports a write error that would hide the real outcome.
            if (headers_ && failed_) {
                event = SMI_EVENT_REFUSED;
                code = failure_;
            } else if (ended_) {
                event = SMI_EVENT_COMPLETE;
            } else if (rc == CURLE_OK) {
                // A clean finish fixes the length even when the server never announced one.
                ended_ = true;
                total_ = end;
                event = SMI_EVENT_COMPLETE;
            } else {
                failed_ = true;
                failure_ = FromCurl(rc);
                // A body cut short of its announced length ends where it stopped.
                if (rc == CURLE_PARTIAL_FILE && headers_) total_ = end;
                headers_ = true;
                event = SMI_EVENT_CONNECT_FAILED;
                code = failure_;
            }
        }
        cv_.notify_all();
    }
    // Sent without the lock, so the listener can call back into this source, even to close its
    // job.
    if (event) Notify(event, code);
}

void RemoteSource::TakeHeaders(const Request& r) {
    // Set first, on refusals too, so the headers of one transfer are taken once: at the first
    // write or, failing that, at its end.
    headers_ = true;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && status != 416) {
        failed_ = true;
        failure_ = FromHttpStatus(status);
        return;
    }
    const char* type = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type);
    contentType_ = type ? type : "";
    features_ = ResponseHeader(easy_, "contentFeatures.dlna.org");
    std::string contentRange = ResponseHeader(easy_, "Content-Range");
    LONGLONG first = -1, total = -1;
    if (status == 416) {
        // Asked at or past the end: the end is where we asked, or what the server says.
        ended_ = true;
        seekable_ = true;
        total_ = ParseContentRange(contentRange, &first, &total) && total >= 0 ? total : r.offset;
        accepted_ = true;
        return;
    }
    if (status == 206) {
        // The first byte must land exactly at the window's end, or later bytes would be served at
        // wrong positions. With base_ 1000 and 500 bytes held, only first 1500 fits.
        if (!ParseContentRange(contentRange, &first, &total) ||
            first != base_ + static_cast<LONGLONG>(window_.size())) {
            failed_ = true;
            failure_ = E_FAIL;
            return;
        }
        seekable_ = true;
        // A plain range answer with an unknown total keeps the length learnt earlier; after a time
        // seek the old length means nothing and is overwritten.
        if (total >= 0 || r.timeMs >= 0) total_ = total;
        accepted_ = true;
        return;
    }
    // A whole answer from byte 0: the server did not take the range.
    if (base_ != 0 || !window_.empty()) {
        window_.Clear();
        base_ = 0;
    }
    seekable_ = ResponseHeader(easy_, "Accept-Ranges").find("bytes") != std::string::npos;
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // The body starts at byte 0 here, so its length is the total; -1 stays when none was
    // announced.
    total_ = length >= 0 ? static_cast<LONGLONG>(length) : -1;
    accepted_ = true;
}

size_t RemoteSource::OnWrite(char* data, size_t size, size_t count, void* self) {
    return static_cast<RemoteSource*>(self)->Write(data, size * count);
}

LONGLONG RemoteSource::LowestRecentReadLocked() const {
    // The slots start at 0, so until eight reads have been recorded the lowest holds the window's
    // start in place.
    return *std::min_element(std::begin(recentReads_), std::end(recentReads_));
}

void RemoteSource::TrimLocked(LONGLONG read) {
    LONGLONG keepFrom = read - static_cast<LONGLONG>(limits_.keepBehind);
    if (keepFrom <= base_) return;
    // With keepBehind at 4 MiB, base_ 0 and a read at 10 MiB, 6 MiB go and base_ becomes 6 MiB.
    // The drop is capped at the window's size, so the window's end never moves.
    size_t drop = static_cast<size_t>(std::min<LONGLONG>(keepFrom - base_, window_.size()));
    window_.DropFront(drop);
    base_ += static_cast<LONGLONG>(drop);
}

size_t RemoteSource::Write(const char* data, size_t n) {
    std::lock_guard<std::mutex> lk(mu_);
    if (!TransferWanted()) return 0;  // aborts the transfer
    if (!headers_) {
        TakeHeaders(current_);
        cv_.notify_all();
        if (failed_ || ended_) return 0;
    }
    // Trimmed as it goes, so a window that streams through stays small.
    TrimLocked(LowestRecentReadLocked());
    // An empty window takes any piece, even one above the cap; otherwise a cap smaller than a
    // piece would pause again at every resume.
    if (window_.size() + n > limits_.windowCap && !window_.empty()) {
        paused_ = true;
        // curl keeps this piece and delivers it again after the resume, so nothing is lost by not
        // storing it.
        return CURL_WRITEFUNC_PAUSE;
    }
    if (!window_.Append(data, n)) return 0;
    lastBytes_ = Clock::now();
    // Readers sleep until the bytes they wait for are all here, not for every piece.
    if (base_ + static_cast<LONGLONG>(window_.size()) >= wakeAt_) {
        // Cleared for all waiters; one that still lacks bytes registers again on its next round in
        // Read.
        wakeAt_ = kNoWake;
        cv_.notify_all();
    }
    return n;
}

HRESULT RemoteSource::Start(DWORD timeoutMs) {
    std::unique_lock<std::mutex> lk(mu_);
    if (exiting_) return E_ABORT;
    stopped_ = false;
    // A healthy running, pending or completed transfer is left alone. One that Stop is ending
    // needs a fresh request even though it may still be active.
    if (stopping_ || ((!active_ || stalled_) && !pending_ && !(ended_ && !failed_))) {
        // Continuing at the window's end keeps the bytes already held; a server without ranges is
        // asked from 0 again.
        LONGLONG resume = started_ && seekable_ ? base_ + static_cast<LONGLONG>(window_.size()) : 0;
        if (failed_ && !seekable_) resume = 0;
        RequestLocked(Request{resume, -1});
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Until the worker takes the request, headers_ and failed_ still describe the previous
    // transfer, so pending_ must be false first.
    bool answered = cv_.wait_until(
        lk, deadline, [&] { return exiting_ || (!pending_ && (headers_ || failed_ || ended_)); });
    if (exiting_) return E_ABORT;
    if (!answered) return kTimeout;
    // A body that breaks after the server took the request is the reads' business.
    return failed_ && !accepted_ ? failure_ : S_OK;
}

// Does not wait for the transfer to end. The window stays, so bytes already held can still be
// read.
HRESULT RemoteSource::Stop() {
    std::lock_guard<std::mutex> lk(mu_);
    stopped_ = true;
    if (active_ || pending_) {
        stopping_ = true;
        pending_ = false;
        curl_multi_wakeup(multi_);
    }
    return S_OK;
}

HRESULT RemoteSource::Read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* got, bool wait,
                           DWORD timeoutMs) {
    *got = 0;
    std::unique_lock<std::mutex> lk(mu_);
    lastRead_ = position;
    // A ring of the last eight start positions, from which trimming finds the slowest recent
    // reader.
    recentReads_[recentNext_++ % kRecentReads] = position;
    if (paused_) curl_multi_wakeup(multi_);  // the window may have room again
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool retried = false;
    for (;;) {
        if (exiting_) return SMI_READ_FAILED;
        // Recomputed each round, because the window can move or be emptied while the wait releases
        // the lock.
        LONGLONG cur = position + *got;
        LONGLONG end = base_ + static_cast<LONGLONG>(window_.size());
        if (cur >= base_ && cur < end) {
            // Copies what is there and goes on for the rest: with the window at [0, 4096), a read
            // of 1000 at 4000 gets 96 bytes, then needs 4096.
            size_t n = static_cast<size_t>(std::min<LONGLONG>(length - *got, end - cur));
            window_.CopyOut(static_cast<size_t>(cur - base_), buffer + *got, n);
            *got += static_cast<DWORD>(n);
            if (*got == length) return SMI_READ_OK;
            continue;
        }
        // After a body was cut short total_ marks where it broke off, so reaching it is a failure
        // and not the end.
        if (!pending_ && total_ >= 0 && cur >= total_)
            return failed_ ? SMI_READ_FAILED : SMI_READ_END;
        if (!pending_ && ended_ && !failed_ && cur >= end) return SMI_READ_END;
        // The bytes at cur are not here: see that a transfer brings them.
        bool behind = cur < base_;
        // With the default limits, a read up to 2 MiB past the window waits for the running
        // transfer; beyond that a new range is cheaper, if the server takes ranges.
        bool farAhead = cur > end + limits_.aheadRestart;
        LONGLONG target = (behind && !seekable_) ? 0 : cur;
        if (failed_ && !pending_) {
            // A stall is not retried: it would stall again for as long.
            if (retried || stalled_ || failure_ == kTimeout) return SMI_READ_FAILED;
            retried = true;
            RequestLocked(Request{seekable_ ? cur : 0, -1});
        } else if (!stopped_ && !pending_ && !(active_ && !headers_) &&
                   (behind || (farAhead && seekable_) || (!active_ && !ended_))) {
            // A transfer that has not answered yet is left to deliver first, so
            // two readers far apart cannot keep cancelling each other.
            RequestLocked(Request{target, -1});
        }
        if (!wait) return SMI_READ_NOTHING;  // with what came, if anything
        // The smallest target among the waiting reads wins. If the resource ends before it,
        // RunTransfer's closing notify wakes them instead.
        wakeAt_ = std::min(wakeAt_, position + length);
        ++waiting_;
        bool late = cv_.wait_until(lk, deadline) == std::cv_status::timeout;
        // RunTransfer takes any other value as a sign that a read is waiting, so the last one to
        // leave resets it.
        if (--waiting_ == 0) wakeAt_ = kNoWake;
        if (late && Clock::now() >= deadline) {
            // One last look before giving up.
            end = base_ + static_cast<LONGLONG>(window_.size());
            cur = position + *got;
            if (!(cur >= base_ && cur < end)) {
                // Nothing came for the whole time-out: the transfer stalled.
                if (StalledLocked(Clock::now())) {
                    FailStalledLocked();
                    return SMI_READ_FAILED;
                }
                // Data means all of it: a short read is "not yet" with what came.
                return SMI_READ_NOTHING;
            }
        }
    }
}

HRESULT RemoteSource::Size(LONGLONG* total, LONGLONG* buffered) {
    std::lock_guard<std::mutex> lk(mu_);
    // An end position, not a count: base_ 1000 with 500 bytes held gives 1500.
    if (buffered) *buffered = base_ + static_cast<LONGLONG>(window_.size());
    if (total_ >= 0) {
        if (total) *total = total_;
        return S_OK;
    }
    return failed_ ? failure_ : SMI_E_NOT_YET_AVAILABLE;
}

HRESULT RemoteSource::SeekTime(double milliseconds) {
    std::lock_guard<std::mutex> lk(mu_);
    if (exiting_) return E_ABORT;
    // Written as a negation so that NaN also becomes 0.
    if (!(milliseconds >= 0)) milliseconds = 0;
    // Old bytes belong to another start: drop them now so no read sees them.
    window_.Clear();
    base_ = 0;
    total_ = -1;
    headers_ = ended_ = failed_ = false;
    lastRead_ = 0;
    // Positions now count from the new start, so old read positions must not steer trimming.
    std::fill(std::begin(recentReads_), std::end(recentReads_), 0);
    RequestLocked(Request{0, milliseconds});
    return S_OK;
}

// Never joins, so it can be called from the worker's own thread.
void RemoteSource::Exit() {
    {
        std::lock_guard<std::mutex> lk(mu_);
        exiting_ = true;
        cv_.notify_all();
    }
    curl_multi_wakeup(multi_);
}

void RemoteSource::Shutdown() {
    Exit();
    std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lk(mu_);  // worker_ is only set under the lock
    if (worker_.joinable() && worker_.get_id() != self) {
        // Moving the thread out under the lock leaves nothing for a second Shutdown to join. The
        // lock is released for the join because Worker needs it to finish, and retaken because the
        // guard unlocks at the end.
        std::thread t = std::move(worker_);
        mu_.unlock();
        t.join();
        mu_.lock();
    }
}

bool RemoteSource::Lost() {
    std::lock_guard<std::mutex> lk(mu_);
    return failed_ && !exiting_;
}

HRESULT RemoteSource::Failure() {
    std::lock_guard<std::mutex> lk(mu_);
    return failed_ && !exiting_ ? failure_ : S_OK;
}

bool RemoteSource::Ready() {
    std::lock_guard<std::mutex> lk(mu_);
    // ended_ lets an empty resource count as ready, though its window never fills.
    return headers_ && !failed_ && (!window_.empty() || ended_);
}

bool RemoteSource::Seekable() {
    std::lock_guard<std::mutex> lk(mu_);
    return seekable_;
}

bool RemoteSource::LengthKnown() {
    std::lock_guard<std::mutex> lk(mu_);
    return total_ >= 0;
}

std::string RemoteSource::ProtocolInfo() {
    std::lock_guard<std::mutex> lk(mu_);
    if (!headers_ || failed_) return std::string();
    // "audio/mpeg; x=y" without features gives "http-get:*:audio/mpeg:*"; parameters after the
    // semicolon are dropped.
    std::string type = contentType_.substr(0, contentType_.find(';'));
    return "http-get:*:" + (type.empty() ? std::string("*") : type) + ":" +
           (features_.empty() ? std::string("*") : features_);
}

void RemoteSource::Notify(int event, HRESULT code) {
    if (listener_) listener_->OnStreamingEvent(event, static_cast<int>(code));
}

}  // namespace wirewarden
