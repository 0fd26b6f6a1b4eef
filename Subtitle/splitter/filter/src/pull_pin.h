// The splitter's delivery thread: a worker that pulls one entry after the
// other from the filter until told to pause or exit. Commands carry a
// sequence number, so a caller that gave up waiting never takes a later
// command's acknowledgement.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"

class CSubtitleSplitter;

enum PullState : int { kPullPause = 0, kPullStart = 1, kPullExit = 2 };

class Vel_CPullPin {
public:
    explicit Vel_CPullPin(CSubtitleSplitter* filter) : m_pFilter(filter) {}
    virtual ~Vel_CPullPin();

    HRESULT Active();
    HRESULT Inactive();
    HRESULT Seek(REFERENCE_TIME start, REFERENCE_TIME length);
    // Starts the thread pulling again when it was pulling before the last seek.
    HRESULT RestartAfterSeek(bool* restarted);

    CCritSec m_AccessLock;  // serialises Active, Inactive and Seek

protected:
    virtual HRESULT Receive() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT OnError(HRESULT hr) = 0;

    CSubtitleSplitter* m_pFilter;

private:
    void ThreadProc();
    PullState WaitCommand();
    bool CommandWaiting();
    // Sends a command; false when the thread did not take it within the limit.
    bool CallWorker(PullState command);
    // Joins the thread when it has ended within the limit.
    bool JoinWithin(int limitMs);

    PullState m_State = kPullExit;
    PullState m_PrevState = kPullExit;
    std::thread m_thread;
    // Lock order: m_AccessLock before mu_.
    std::mutex mu_;
    std::condition_variable cv_;
    unsigned sent_ = 0, taken_ = 0;
    PullState command_ = kPullPause;
    bool ended_ = true;
};

class CSubtitlePullPin : public Vel_CPullPin {
public:
    using Vel_CPullPin::Vel_CPullPin;

protected:
    HRESULT Receive() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT EndOfStream() override;
    HRESULT OnError(HRESULT hr) override;
};
