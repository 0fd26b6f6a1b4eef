#include "demux/packet/packet_puller.h"

namespace demux::packet {

CPullPin::~CPullPin() {
    // The owner's destructor stops it first; this only catches a forgotten stop.
    if (ThreadExists()) Close();
}

HRESULT CPullPin::Send(Command cmd) {
    m_State = cmd;
    CommandPending(true);
    // The worker ends the pending notice when it takes the command.
    return static_cast<HRESULT>(CallWorker(cmd));
}

HRESULT CPullPin::Start() {
    CAutoLock lock(&m_ThreadHandleLock);
    if (!ThreadExists() && !Create()) return E_FAIL;
    return Send(CmdRun);
}

HRESULT CPullPin::Pause() {
    CAutoLock lock(&m_ThreadHandleLock);
    if (!ThreadExists() || m_State != CmdRun) return S_FALSE;
    BeginFlush();
    HRESULT hr = Send(CmdPause);
    EndFlush();
    return hr;
}

HRESULT CPullPin::Stop() {
    CAutoLock lock(&m_ThreadHandleLock);
    if (!ThreadExists()) return S_FALSE;
    HRESULT hr = Send(CmdExit);
    Close();
    return hr;
}

DWORD CPullPin::ThreadProc() {
    for (;;) {
        const DWORD cmd = GetRequest();
        // Taken: a run's first reads start at once and must not give up
        // for a command that is no longer waiting.
        CommandPending(false);
        Reply(S_OK);
        if (cmd == CmdExit) return 0;
        if (cmd == CmdRun) Loop();
    }
}

void CPullPin::Loop() {
    bool first = true;
    DWORD pending = 0;
    while (!CheckRequest(&pending)) {
        if (Step(first) != 0) {
            // A command that arrived during the step freed a blocked read:
            // that is no end of stream.
            if (!CheckRequest(&pending)) EndOfStream();
            return;
        }
        first = false;
    }
}

}  // namespace demux::packet
