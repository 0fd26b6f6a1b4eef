/*
 * Runs one worker thread that fetches entries from the filter and reports end of stream when they
 * run out. Callers post a command by raising sent_ under mu_, and the worker acknowledges it by
 * copying sent_ to taken_, which it does only between entries. An acknowledged pause therefore
 * means that no entry is being delivered. A seek goes through Seek and then RestartAfterSeek, with
 * the new position set between the two calls.
 */
#include "pull_pin.h"

#include <chrono>

#include "baseclasses/trace.h"
#include "splitter_filter.h"

namespace {
// Stop and SetNewSegment give up on a thread that downstream holds after this.
constexpr int kCommandLimitMs = 5000;
}  // namespace

// Waits without a limit, unlike Inactive, because destroying a std::thread that is still joinable
// terminates the process.
Vel_CPullPin::~Vel_CPullPin() {
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            command_ = kPullExit;
            ++sent_;
        }
        cv_.notify_all();
        m_thread.join();
    }
}

// The command slot holds one value, so a newer command replaces an untaken one. With sent_ at 4
// and taken_ at 2, the worker takes only the latest command and sets taken_ to 4, which releases
// the callers waiting for 3 and 4.
bool Vel_CPullPin::CallWorker(PullState command) {
    std::unique_lock<std::mutex> lock(mu_);
    command_ = command;
    const unsigned seq = ++sent_;
    cv_.notify_all();
    return cv_.wait_for(lock, std::chrono::milliseconds(kCommandLimitMs),
                        [&] { return taken_ >= seq || ended_; });
}

PullState Vel_CPullPin::WaitCommand() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return sent_ != taken_; });
    taken_ = sent_;
    const PullState c = command_;
    // Set in the same locked step as taken_, so a caller released by the exit's acknowledgement
    // finds JoinWithin's condition already true.
    if (c == kPullExit) ended_ = true;
    cv_.notify_all();
    return c;
}

bool Vel_CPullPin::CommandWaiting() {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_ != taken_;
}

bool Vel_CPullPin::JoinWithin(int limitMs) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return ended_; }))
        return false;
    lock.unlock();
    if (m_thread.joinable()) m_thread.join();
    return true;
}

void Vel_CPullPin::ThreadProc() {
    for (;;) {
        const PullState command = WaitCommand();
        if (command == kPullExit) return;
        if (command == kPullPause) continue;
        if (!m_pFilter->HasEngine()) {
            EndOfStream();
            continue;
        }
        bool interrupted = false;
        while (!m_pFilter->EndOfData()) {
            // A waiting command, even another start, leaves the loop without end of stream; the
            // outer loop takes it next.
            if (CommandWaiting()) {
                interrupted = true;
                break;
            }
            if (!m_pFilter->HasEngine()) break;
            // S_FALSE ends the stream too: only S_OK keeps the loop going.
            if (Receive() != S_OK || m_pFilter->EndOfData()) break;
        }
        if (!interrupted) EndOfStream();
    }
}

HRESULT Vel_CPullPin::Active() {
    CAutoLock lock(&m_AccessLock);
    if (!m_pFilter->HasEngine()) return E_UNEXPECTED;
    // A thread that an earlier Stop gave up on must be gone first.
    if (m_thread.joinable() && !JoinWithin(kCommandLimitMs)) return E_FAIL;
    if (!m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> l(mu_);
            // Reset only while no worker exists. ended_ must be false before the command is sent,
            // or CallWorker would return at once.
            sent_ = taken_ = 0;
            ended_ = false;
        }
        try {
            m_thread = std::thread([this] { ThreadProc(); });
        } catch (...) {
            std::lock_guard<std::mutex> l(mu_);
            ended_ = true;
            return E_FAIL;
        }
    }
    m_State = kPullStart;
    return CallWorker(kPullStart) ? S_OK : VFW_E_TIMEOUT;
}

HRESULT Vel_CPullPin::Inactive() {
    CAutoLock lock(&m_AccessLock);
    if (!m_thread.joinable()) return S_FALSE;
    m_State = kPullExit;
    // On a timeout the thread stays joinable and S_OK is still returned; a later Active or the
    // destructor joins it.
    if (CallWorker(kPullExit)) JoinWithin(kCommandLimitMs);
    return S_OK;
}

HRESULT Vel_CPullPin::Seek(REFERENCE_TIME, REFERENCE_TIME) {
    m_PrevState = m_State;
    if (m_State != kPullStart) return S_OK;
    // Flushing comes before the pause, because a worker blocked downstream could not take the
    // command. It runs outside m_AccessLock since it takes the filter lock.
    BeginFlush();
    HRESULT hr = S_OK;
    {
        CAutoLock lock(&m_AccessLock);
        if (m_thread.joinable()) {
            m_State = kPullPause;
            if (!CallWorker(kPullPause)) hr = VFW_E_TIMEOUT;
        }
    }
    // Sent after a timeout too, so downstream is not left flushing.
    EndFlush();
    return hr;
}

HRESULT Vel_CPullPin::RestartAfterSeek(bool* restarted) {
    CAutoLock lock(&m_AccessLock);
    *restarted = false;
    if (m_PrevState != kPullStart || !m_thread.joinable()) return S_OK;
    *restarted = true;
    m_State = kPullStart;
    return CallWorker(kPullStart) ? S_OK : VFW_E_TIMEOUT;
}

HRESULT CSubtitlePullPin::Receive() {
    if (!m_pFilter) return E_POINTER;
    return m_pFilter->DeliverNextEntry();
}

HRESULT CSubtitlePullPin::BeginFlush() {
    if (!m_pFilter) return E_POINTER;
    TracePrint(5, "CSubtitleSplitter::BeginFlush() Begin !\n");
    m_pFilter->ForEachConnectedPin([](CSubtitleOutputPin* pin) { pin->DeliverBeginFlush(); });
    TracePrint(5, "CSubtitleSplitter::BeginFlush() End !\n");
    return S_OK;
}

HRESULT CSubtitlePullPin::EndFlush() {
    if (!m_pFilter) return E_POINTER;
    TracePrint(5, "CSubtitleSplitter::EndFlush() Begin !\n");
    m_pFilter->ForEachConnectedPin([](CSubtitleOutputPin* pin) { pin->DeliverEndFlush(); });
    TracePrint(5, "CSubtitleSplitter::EndFlush() End !\n");
    return S_OK;
}

HRESULT CSubtitlePullPin::EndOfStream() {
    if (!m_pFilter) return E_POINTER;
    TracePrint(5, "CSubtitleSplitter::EndOfStream() Begin !\n");
    m_pFilter->ForEachConnectedPin([](CSubtitleOutputPin* pin) { pin->DeliverEndOfStream(); });
    TracePrint(5, "CSubtitleSplitter::EndOfStream() End !\n");
    return S_OK;
}

HRESULT CSubtitlePullPin::OnError(HRESULT hr) {
    if (!m_pFilter) return E_POINTER;
    if (hr != VFW_E_WRONG_STATE) m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
    return EndOfStream();
}
