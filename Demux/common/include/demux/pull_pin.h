// The splitters' pull thread: it takes an empty sample from the input ring
// allocator and hands it to the owner, which fills it with the next packet.
// It never issues asynchronous requests; the parser reads through the
// reader holder. Commands: 0 pause, 1 start (pull), 2 exit.
#pragma once

#include <atomic>

#include "baseclasses/amfilter.h"
#include "demux/reader_holder.h"

namespace demux {

class CPullPin : public CAMThread {
public:
    enum Command : DWORD { CmdPause = 0, CmdStart = 1, CmdExit = 2 };

    // The ring the pull pin asks for when no properties are given.
    static constexpr LONG kRingBuffers = 30;
    static constexpr LONG kRingBufferSize = 2 * 1024 * 1024;

    CPullPin();
    ~CPullPin() override;

    HRESULT Connect(IUnknown* pUpstream, IMemAllocator* pAlloc);
    HRESULT Disconnect();
    virtual HRESULT DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps);

    HRESULT StartThread();
    HRESULT PauseThread();
    HRESULT StopThread();
    // Flushes and pauses a pulling thread; WasPullingAtSeek tells whether
    // the caller should start it again.
    HRESULT BeginSeek();
    bool WasPullingAtSeek() const { return m_StateAtSeek == CmdStart; }
    HRESULT PauseForSeek() { return BeginSeek(); }
    // Starts the thread again when PauseForSeek found it pulling.
    HRESULT ResumeAfterSeek();
    // Set when the loop (re)starts: the next buffer begins a new run, so
    // the owner marks a discontinuity downstream.
    bool FirstBufferMark() const { return m_bFirstBuffer.load(); }
    void ClearFirstBufferMark() { m_bFirstBuffer = false; }
    // A command waits for the thread to take it (a wait inside the loop
    // should give up).
    bool CommandPending() const { return m_bCommandPending.load(); }
    Command State() const { return m_State; }

    CReaderHolder* Holder() const { return m_pHolder; }
    IMemAllocator* Allocator() const { return m_pAlloc; }

    // The owner's side of the loop.
    virtual HRESULT Receive(IMediaSample* pSample) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual void OnError(HRESULT hr) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    // S_OK: pull the next sample; anything else: end of stream.
    virtual HRESULT CheckInput() = 0;
    // A command is about to be sent: free the thread wherever it blocks.
    virtual void OnCommandPending() {}

protected:
    DWORD ThreadProc() override;

private:
    void Process();
    HRESULT SendCommand(Command cmd);

    CCritSec m_ThreadHandleLock;
    IMemAllocator* m_pAlloc;   // referenced
    CReaderHolder* m_pHolder;  // one reference
    std::atomic<Command> m_State;
    Command m_StateAtSeek;
    std::atomic<bool> m_bCommandPending{false};
    std::atomic<bool> m_bFirstBuffer{false};
};

}  // namespace demux
