// The source-splitters' puller: a thread that calls the owner's read step in
// a loop while running. Commands: 0 pause (initialise), 1 run, 2 exit.
#pragma once

#include <atomic>

#include "baseclasses/wxutil.h"

namespace demux::packet {

// What the puller drives; the filter implements it.
class IPullerOwner {
public:
    // One step; 0 goes on, anything else ends the stream.
    virtual int PullStep(bool first) = 0;
    virtual void PullEndOfStream() = 0;
    virtual void PullBeginFlush() = 0;
    virtual void PullEndFlush() = 0;
    // A command is about to be sent (true) or the puller thread took it
    // (false, on that thread): a step blocked in a read must give up while
    // it is pending.
    virtual void PullCommandPending(bool pending) = 0;

protected:
    ~IPullerOwner() = default;
};

class CPullPin : public CAMThread {
public:
    enum Command : DWORD { CmdPause = 0, CmdRun = 1, CmdExit = 2 };

    CPullPin() = default;
    ~CPullPin() override;  // stops the thread

    // Creates the thread when missing (E_FAIL when it cannot) and runs it.
    HRESULT Start();
    // Only while running: begin flush, pause, end flush.
    HRESULT Pause();
    // S_FALSE without a thread; else ends it and waits for it.
    HRESULT Stop();
    Command State() const { return m_State.load(); }

protected:
    virtual int Step(bool first) = 0;
    virtual void EndOfStream() = 0;
    virtual void BeginFlush() = 0;
    virtual void EndFlush() = 0;
    virtual void CommandPending(bool pending) = 0;
    DWORD ThreadProc() override;

private:
    HRESULT Send(Command cmd);
    void Loop();

    CCritSec m_ThreadHandleLock;  // serialises Start, Pause and Stop
    std::atomic<Command> m_State{CmdExit};
};

// The puller of a filter: every operation goes to the owner.
class CImplPuller : public CPullPin {
public:
    explicit CImplPuller(IPullerOwner* owner) : m_pOwner(owner) {}
    ~CImplPuller() override { Stop(); }

protected:
    int Step(bool first) override { return m_pOwner->PullStep(first); }
    void EndOfStream() override { m_pOwner->PullEndOfStream(); }
    void BeginFlush() override { m_pOwner->PullBeginFlush(); }
    void EndFlush() override { m_pOwner->PullEndFlush(); }
    void CommandPending(bool pending) override { m_pOwner->PullCommandPending(pending); }

private:
    IPullerOwner* m_pOwner;
};

}  // namespace demux::packet
