/*
 * Runs a worker thread that takes buffers from an allocator and hands them to Receive until a
 * command, the end of the input or an error stops it. Connect builds the reader holder and settles
 * the allocator, and both must exist before StartThread. StartThread, PauseThread and StopThread
 * post their commands through SendCommand, and ThreadProc answers each one before acting on it.
 * Pausing and stopping flush the reader around the command, so that a waiting read does not hold
 * the command up. BeginSeek and ResumeAfterSeek bracket a seek and restart the pull if it was
 * running.
 */
#include "demux/pull_pin.h"

namespace demux {

CPullPin::CPullPin()
    : m_pAlloc(nullptr), m_pHolder(nullptr), m_State(CmdExit), m_StateAtSeek(CmdExit) {}

CPullPin::~CPullPin() { Disconnect(); }

HRESULT CPullPin::Connect(IUnknown* pUpstream, IMemAllocator* pAlloc) {
    CAutoLock lock(&m_AccessLock);
    if (m_pHolder) return VFW_E_ALREADY_CONNECTED;
    m_pHolder = new (std::nothrow) CReaderHolder(pUpstream);
    if (!m_pHolder || !m_pHolder->Reader()) {
        Disconnect();
        return E_FAIL;
    }
    HRESULT hr = DecideAllocator(pAlloc, nullptr);
    if (FAILED(hr)) Disconnect();
    return hr;
}

HRESULT CPullPin::Disconnect() {
    CAutoLock lock(&m_AccessLock);
    // The thread uses the holder and the allocator, so it has to be gone before either is
    // released.
    StopThread();
    if (m_pHolder) {
        m_pHolder->Release();
        m_pHolder = nullptr;
    }
    if (m_pAlloc) {
        m_pAlloc->Release();
        m_pAlloc = nullptr;
    }
    return S_OK;
}

HRESULT CPullPin::DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    CheckPointer(pAlloc, E_POINTER);
    ALLOCATOR_PROPERTIES wanted = {kRingBuffers, kRingBufferSize, 1, 0};
    if (!pProps) pProps = &wanted;
    // The new reference is taken before the old one is dropped, so passing the current allocator
    // again cannot destroy it.
    pAlloc->AddRef();
    if (m_pAlloc) m_pAlloc->Release();
    m_pAlloc = pAlloc;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pProps, &actual);
}

HRESULT CPullPin::SendCommand(Command cmd) {
    // The flag goes up before OnCommandPending frees any waiter: a pull loop whose GetBuffer fails
    // because of that finds the flag set and leaves without reporting an error. CallWorker then
    // blocks until ThreadProc replies.
    m_State = cmd;
    m_bCommandPending = true;
    OnCommandPending();
    return static_cast<HRESULT>(CallWorker(cmd));
}

HRESULT CPullPin::StartThread() {
    CAutoLock lock(&m_AccessLock);
    if (!m_pAlloc || !m_pHolder) return E_UNEXPECTED;
    if (!ThreadExists() && !Create()) return E_FAIL;
    return SendCommand(CmdStart);
}

HRESULT CPullPin::PauseThread() {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) return E_UNEXPECTED;
    HRESULT hr = m_pHolder->BeginFlush();
    if (FAILED(hr)) return hr;
    hr = SendCommand(CmdPause);
    m_pHolder->EndFlush();
    return hr;
}

HRESULT CPullPin::StopThread() {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) return S_FALSE;
    if (m_pHolder) m_pHolder->BeginFlush();
    SendCommand(CmdExit);
    if (m_pHolder) m_pHolder->EndFlush();
    CAutoLock handle(&m_ThreadHandleLock);
    Close();
    return S_OK;
}

HRESULT CPullPin::BeginSeek() {
    CAutoLock lock(&m_AccessLock);
    // Saved before PauseThread, because SendCommand overwrites m_State with CmdPause and
    // ResumeAfterSeek needs the earlier value.
    m_StateAtSeek = m_State;
    if (m_StateAtSeek == CmdStart) {
        BeginFlush();
        PauseThread();
        EndFlush();
    }
    return S_OK;
}

HRESULT CPullPin::ResumeAfterSeek() {
    CAutoLock lock(&m_AccessLock);
    return m_StateAtSeek == CmdStart ? StartThread() : S_OK;
}

DWORD CPullPin::ThreadProc() {
    for (;;) {
        DWORD cmd = GetRequest();
        m_bCommandPending = false;  // taken: a new pull loop must not see it
        // The reply comes before the work, so StartThread returns while Process is still running.
        // After CmdExit it is Close that waits for the thread to end.
        Reply(S_OK);
        if (cmd == CmdExit) return 0;
        if (cmd == CmdStart) Process();
        // When a pull has ended, the reader's outstanding requests are cancelled and collected
        // before the next command is taken.
        if (m_pHolder) {
            m_pHolder->BeginFlush();
            m_pHolder->CleanupCancelled();
            m_pHolder->EndFlush();
        }
    }
}

void CPullPin::Process() {
    ALLOCATOR_PROPERTIES props{};
    m_pAlloc->GetProperties(&props);
    BOOL discontinuity = TRUE;
    m_bFirstBuffer = true;
    for (;;) {
        if (CheckInput() != S_OK) {
            EndOfStream();
            return;
        }
        // The flag is raised before the request is posted, so a loop passing between the two steps
        // stops as well.
        if (m_bCommandPending || CheckRequest(nullptr)) {
            m_bFirstBuffer = true;
            return;
        }
        IMediaSample* sample = nullptr;
        HRESULT hr = m_pAlloc->GetBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            // A command that freed a waiting GetBuffer is no error.
            if (!m_bCommandPending) OnError(hr);
            return;
        }
        sample->SetDiscontinuity(discontinuity);
        discontinuity = FALSE;
        hr = Receive(sample);
        sample->Release();
        if (FAILED(hr)) {
            OnError(hr);
            return;
        }
        // A success code other than S_OK, such as S_FALSE during a flush, ends the pull quietly.
        if (hr != S_OK) return;
    }
}

}  // namespace demux
