/*
 * Carries parsed stream data from the splitter to the downstream filter and handles seeking on the
 * output side. WritePayload collects an object in the pin's own allocator, DeliverBuffered stamps
 * the ready buffers and passes them to the send queue, and BeforeDeliver may hold a queue back so
 * that audio and video stay close. StartSending must create the queue before data can flow, and
 * Inactive takes it down again. Seeks pause the pull thread, change the splitter's position and
 * then resume it. Both pins' queues are read under the splitter's pacing lock.
 */
#include "asf_output_pin.h"

#include <cmath>
#include <cstdlib>

#include "asf_input_pin.h"
#include "baseclasses/trace.h"
#include "wmdemux_filter.h"

namespace wmdemux {

namespace {

// For trace output only: a 64-bit pointer is cut to its low 32 bits, so the value can't be turned
// back into a pointer.
DWORD Id(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

constexpr REFERENCE_TIME kLastFrame = 400000;   // 40 ms for the last object
constexpr REFERENCE_TIME kAudioLead = 5000000;  // audio may lead video by 0.5 s
constexpr DWORD kPacingStepMs = 2;

}  // namespace

CASFPassThru::CASFPassThru(LPUNKNOWN pOwner, HRESULT* phr, IPin* pInputPin, CWmdemux* pFilter)
    : CPosPassThru(NAME("Velquin Pos Pass Through"), pOwner, phr, pInputPin), m_pFilter(pFilter) {}

STDMETHODIMP CASFPassThru::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    *pDuration = m_pFilter->Duration();
    return S_OK;
}

CASFOutputPin::CASFOutputPin(CWmdemux* pFilter, CCritSec* pLock, CCritSec* pSeekingLock,
                             HRESULT* phr, LPCWSTR pName)
    : COwnAllocatorOutputPin(NAME("CASFOutputPin"), pFilter, pLock, pSeekingLock, phr, pName),
      m_pSplitter(pFilter),
      m_type(StreamType::Video) {}

CASFOutputPin::~CASFOutputPin() {
    // The queue was given a pointer to this pin, so it goes first, while the pin's members still
    // exist.
    m_pQueue.reset();
    m_pPassThru.reset();
}

// IMediaSeeking depends on the input mode. In pull mode the pin seeks by itself; in push mode the
// request goes upstream through a pass-through object, made on first use and kept until the pin is
// destroyed. Before a mode is chosen the interface is refused.
STDMETHODIMP CASFOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) {
        const InputMode mode = m_pSplitter->GetInputMode();
        if (mode == InputMode::Pull) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        if (mode != InputMode::Push) return E_NOINTERFACE;
        if (!m_pPassThru) {
            HRESULT hr = S_OK;
            m_pPassThru.reset(new (std::nothrow) CASFPassThru(
                m_pSplitter->GetOwner(), &hr, m_pSplitter->InputPin(), m_pSplitter));
            if (!m_pPassThru) return E_OUTOFMEMORY;
        }
        return GetInterface(static_cast<IMediaSeeking*>(m_pPassThru.get()), ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CASFOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    // A negative position ends the enumeration just as running off the list would, without
    // touching the list.
    return iPosition < 0 ? VFW_S_NO_MORE_ITEMS : m_offered.Get(iPosition, pMediaType);
}

HRESULT CASFOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    m_current = m_mt;
    hr = m_pSplitter->CompleteInputConnection(pReceivePin);
    // Only in pull mode does the splitter seek by itself and need the duration on its pins.
    if (m_pSplitter->GetInputMode() == InputMode::Pull) m_pSplitter->ApplyDuration();
    return hr;
}

HRESULT CASFOutputPin::BreakConnect() {
    HRESULT hr = COwnAllocatorOutputPin::BreakConnect();
    m_pSplitter->ClearPacing();
    return hr;
}

// Builds the queue for the connected pin and resets the per-run state. If creation fails,
// m_bStreaming is not set here, so a pin that was stopped goes on refusing payloads.
HRESULT CASFOutputPin::StartSending() {
    HRESULT hr = S_OK;
    auto queue = std::unique_ptr<demux::CSendQueue>(new (std::nothrow)
                                                        demux::CSendQueue(m_Connected, this, &hr));
    if (!queue) return E_OUTOFMEMORY;
    if (FAILED(hr)) return hr;
    {
        // The other pin's WaitForPeer may be reading m_pQueue, so the pointer is swapped in under
        // the pacing lock.
        CAutoLock pacing(m_pSplitter->PacingLock());
        m_pQueue = std::move(queue);
    }
    m_bStreaming = true;
    // Makes the first sample of the run announce a new segment.
    m_bDiscontinuity = true;
    m_bFlushing = false;
    m_rtPendingStart = m_rtPendingStop = 0;
    m_bStartValid = false;
    return S_OK;
}

// Stops the pin and resets its segment to start at 0 and end at the duration. Returns S_FALSE if
// the pin is not connected. m_StateLock is held throughout, so no WritePayload can run in between.
HRESULT CASFOutputPin::Inactive() {
    CAutoLock lock(&m_StateLock);
    if (!IsConnected()) return S_FALSE;
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr)) return hr;
    m_bDiscontinuity = true;
    std::unique_ptr<demux::CSendQueue> queue;
    {
        // The peer's pacing reads this queue under the same lock.
        CAutoLock pacing(m_pSplitter->PacingLock());
        queue = std::move(m_pQueue);
    }
    // Destroyed only after the pacing lock is released, because a sender in WaitForPeer takes that
    // lock on each turn and needs it to see that the queue is gone.
    queue.reset();
    StopOwnAllocator();
    m_bStreaming = false;
    SetNewSegmentStart(0);
    {
        CAutoLock seeking(CSplitterSeeking::m_pLock);
        SetStopPosition(m_rtDuration);
    }
    m_rtPendingStart = m_rtPendingStop = 0;
    m_bStartValid = false;
    return S_OK;
}

void CASFOutputPin::SetDurationValue(REFERENCE_TIME t) {
    CAutoLock seeking(CSplitterSeeking::m_pLock);
    m_rtDuration = t;
}

// Adds a piece of an object to the open buffer. With sendPrevious, the data collected so far is
// sent first, and the new object's time becomes its stop time. For objects at 0 and 400000, the
// second call sends the first object as 0 to 400000. S_FALSE means the data was dropped, not that
// an error occurred.
HRESULT CASFOutputPin::WritePayload(const BYTE* data, LONG length, REFERENCE_TIME time,
                                    bool hasTime, bool sendPrevious) {
    CheckPointer(data, E_POINTER);
    if (!IsConnected()) return S_FALSE;
    CAutoLock lock(&m_StateLock);
    if (!m_bStreaming) return VFW_E_WRONG_STATE;
    // A flush or a waiting pull command: the rest of this parser step is
    // dropped, so the thread returns instead of waiting for buffers again.
    CASFInputPin* input = m_pSplitter->InputPin();
    if (m_bFlushing || (input && input->PullPin() && input->PullPin()->CommandPending()))
        return S_FALSE;
    if (sendPrevious) {
        m_rtPendingStop = time;
        // Must run before the start time below is replaced, since the outgoing sample still needs
        // the old one. It takes m_StateLock again, which is fine because a CCritSec can be
        // re-entered by its owning thread.
        HRESULT hr = DeliverBuffered(true);
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = m_pOwnAllocator->Write(data, length);
    if (FAILED(hr)) return hr;
    // A piece without a time leaves the pending start untouched.
    if (hasTime) {
        m_rtPendingStart = time;
        m_bStartValid = true;
    }
    return S_OK;
}

// Sends the ready buffers in order; includeOpen also takes the buffer still being filled. Returns
// S_OK without sending anything when the pin is not streaming or has no queue or allocator.
HRESULT CASFOutputPin::DeliverBuffered(bool includeOpen) {
    {
        CAutoLock lock(&m_StateLock);
        if (!m_bStreaming || !m_pQueue || !m_pOwnAllocator) return S_OK;
    }
    HRESULT hr = S_OK;
    while (IMediaSample* s = m_pOwnAllocator->GetReadySample(includeOpen)) {
        // Only the first buffer after a new time carries the times and the sync point. An object
        // spread over three buffers gives one timed sample and two without times, which the
        // receiver can join to the first.
        if (m_bStartValid) {
            s->SetSyncPoint(TRUE);
            // A negative start lies before the segment's zero point, so the sample is decoded but
            // not shown.
            s->SetPreroll(m_rtPendingStart < 0);
            s->SetTime(&m_rtPendingStart, &m_rtPendingStop);
            m_bStartValid = false;
        } else {
            s->SetSyncPoint(FALSE);
            s->SetPreroll(FALSE);
            s->SetTime(nullptr, nullptr);
        }
        // Reading and clearing the flag in one step gives exactly one sample the discontinuity
        // mark after a start or flush. NewSegment goes into the queue ahead of that sample.
        if (m_bDiscontinuity.exchange(false)) {
            s->SetDiscontinuity(TRUE);
            const double rate = m_pSplitter->Rate();
            // A rate the pin has not accepted through ChangeRate is announced downstream as 1.0.
            m_pQueue->NewSegment(NewSegmentStart(), StopPosition(),
                                 m_bRateAccepted || rate == 1.0 ? rate : 1.0);
        } else {
            s->SetDiscontinuity(FALSE);
        }
        hr = m_pQueue->Receive(s);
    }
    return hr;
}

HRESULT CASFOutputPin::DeliverEndOfStream() {
    if (!IsConnected()) return S_FALSE;
    CAutoLock lock(&m_StateLock);
    if (!m_pQueue) return S_OK;
    const double rate = std::fabs(m_pSplitter->Rate());
    // No following object exists to supply a stop time, so the last one gets 40 ms divided by the
    // rate: 400000 at rate 1, 200000 at rate 2. A rate of 0 would divide by zero and uses the
    // plain 40 ms.
    m_rtPendingStop =
        m_rtPendingStart +
        (rate > 0 ? static_cast<REFERENCE_TIME>(static_cast<double>(kLastFrame) / rate)
                  : kLastFrame);
    // The last object has to enter the queue before the end-of-stream mark.
    DeliverBuffered(true);
    m_pQueue->EndOfStream();
    return S_OK;
}

HRESULT CASFOutputPin::DeliverBeginFlush() {
    // Set before the queue is flushed, so that WritePayload already drops new data. m_StateLock is
    // not taken here, because WritePayload can hold it while it waits for a buffer.
    m_bFlushing = true;
    if (m_pQueue) m_pQueue->BeginFlush();
    return S_OK;
}

HRESULT CASFOutputPin::DeliverEndFlush() {
    m_bDiscontinuity = true;
    if (m_pQueue) m_pQueue->EndFlush();
    // Empties the half-built object too, and the pending start goes with it; otherwise old data
    // would be sent with the new segment. m_bFlushing is cleared last, so WritePayload accepts
    // nothing until this is done.
    if (m_pOwnAllocator) m_pOwnAllocator->Flush();
    m_bStartValid = false;
    m_bFlushing = false;
    return S_OK;
}

// Prepares a seek. S_OK means the pull thread is paused and the caller must call ResumeAfterSeek.
// S_FALSE means the claim on this seek was not granted; callers report that as success. Neither
// S_FALSE nor E_NOTIMPL has paused anything, so the caller must not resume then.
HRESULT CASFOutputPin::BeginSeek() {
    CASFInputPin* input = m_pSplitter->InputPin();
    if (!input || !input->PullPin()) return E_NOTIMPL;
    AsfParserOps* ops = m_pSplitter->Ops();
    if (!ops || ops->IsNotSeekable(ops) != 0) return E_NOTIMPL;
    if (!m_pSplitter->SeekLeader().Claim(this)) return S_FALSE;
    input->PullPin()->PauseForSeek();
    // Comes after the pause, so the pull thread is not using the reads being invalidated.
    m_pSplitter->InvalidateReads();
    return S_OK;
}

void CASFOutputPin::ApplyStart() {
    m_pSplitter->SetSegmentTimes(&m_rtStart, nullptr, true);
    // m_rtStart is a time only in this format; in another format it can't be turned into a byte
    // position this way.
    if (m_TimeFormat == TIME_FORMAT_MEDIA_TIME) m_pSplitter->TimeToByte(m_rtStart);
}

HRESULT CASFOutputPin::ChangeStart() {
    HRESULT hr = BeginSeek();
    if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
    ApplyStart();
    m_pSplitter->InputPin()->PullPin()->ResumeAfterSeek();
    TracePrint(4, "0x%x OutputPin 0x%x ChangeStart() End", Id(m_pSplitter), Id(this));
    return S_OK;
}

// One pause for both: resuming between them would deliver a segment with
// the old start before the seek's flush.
HRESULT CASFOutputPin::ChangeStartAndStop(HRESULT* phrStart) {
    *phrStart = S_OK;
    HRESULT hr = BeginSeek();
    if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
    m_pSplitter->SetSegmentTimes(&m_rtStart, &m_rtStop, false);
    ApplyStart();
    m_pSplitter->InputPin()->PullPin()->ResumeAfterSeek();
    return S_OK;
}

HRESULT CASFOutputPin::ChangeStop() {
    HRESULT hr = BeginSeek();
    if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
    // Passes the unchanged start along with the new stop; the parser's position is not moved.
    m_pSplitter->SetSegmentTimes(&m_rtStart, &m_rtStop, false);
    m_pSplitter->InputPin()->PullPin()->ResumeAfterSeek();
    return S_OK;
}

// Takes a new rate only in pull mode. m_bRateAccepted then lets DeliverBuffered announce that
// rate; a change without a seek shows downstream only with the next new segment.
HRESULT CASFOutputPin::ChangeRate() {
    if (!demux::IsSeekingRateAccepted(m_dRateSeeking)) return E_NOTIMPL;
    {
        CAutoLock mode(m_pSplitter->ModeLock());
        if (m_pSplitter->GetInputMode() != InputMode::Pull) return E_NOTIMPL;
    }
    m_pSplitter->SetFilterRate(m_dRateSeeking);
    m_bRateAccepted = true;
    return S_OK;
}

HRESULT CASFOutputPin::MediaTimeToBytes(LONGLONG* pTarget, LONGLONG source) {
    // Seeks the parser: never while the pull thread is inside a step.
    CAutoLock seeking(CSplitterSeeking::m_pLock);
    CASFInputPin* input = m_pSplitter->InputPin();
    if (!input || !input->PullPin() || !m_pSplitter->Ops()) return E_POINTER;
    input->PullPin()->PauseForSeek();
    m_pSplitter->InvalidateReads();
    HRESULT hr = m_pSplitter->TimeToByte(source);
    input->PullPin()->ResumeAfterSeek();
    *pTarget = 0;
    return hr;
}

void CASFOutputPin::BeforeSend(IMediaSample* sample, REFERENCE_TIME start, bool, int queued) {
    if (TraceGetLevel() < 5) return;
    const char* kind = m_type == StreamType::Video ? "V" : "A";
    // Times are in units of 100 ns, so dividing by 10000 gives milliseconds: 400000 prints as 40
    // ms.
    TracePrint(5, "0x%x Q Send %s: Len = %d, PTS = %lld, %lld ms, Diff = %lld ms, cnt = %d",
               Id(m_pSplitter), kind, static_cast<int>(sample->GetActualDataLength()),
               static_cast<long long>(start), static_cast<long long>(start / 10000),
               static_cast<long long>((start - m_rtLastLogged) / 10000), queued);
    m_rtLastLogged = start;
}

void CASFOutputPin::AfterSend(IMediaSample*, bool, HRESULT hr) {
    if (TraceGetLevel() < 5) return;
    TracePrint(5, "0x%x Q Send %s End hr= 0x%x", Id(m_pSplitter),
               m_type == StreamType::Video ? "V" : "A", static_cast<unsigned>(hr));
}

void CASFOutputPin::BeforeDeliver(demux::CSendQueue* queue) {
    if (m_pSplitter->Pacing()) WaitForPeer(queue);
}

// Blocks a sender while its stream is ahead of the other one. Audio waits once it is 0.5 s past
// video: with video at 10000000 it waits from 15000000 on. Video waits while audio is behind it.
// Each turn checks everything afresh under the pacing lock, since a stop, flush or rate change can
// come at any moment.
void CASFOutputPin::WaitForPeer(demux::CSendQueue* own) {
    const bool audio = m_type == StreamType::Audio;
    for (;;) {
        {
            CAutoLock pacing(m_pSplitter->PacingLock());
            CASFOutputPin* video = m_pSplitter->VideoPin();
            CASFOutputPin* audioPin = m_pSplitter->AudioPin();
            if (!m_pSplitter->Pacing() || !video || !audioPin) return;
            demux::CSendQueue* vq = video->m_pQueue.get();
            demux::CSendQueue* aq = audioPin->m_pQueue.get();
            // A queue that neither pin holds any longer has been taken down and must not wait.
            if (!vq || !aq || (own != vq && own != aq)) return;
            // Pacing applies only at normal speed; the small tolerance absorbs rounding in the
            // double.
            if (std::fabs(m_pSplitter->Rate() - 1.0) > 0.000001) return;
            const bool ahead = audio ? aq->LastStart() >= vq->LastStart() + kAudioLead
                                     : aq->LastStart() < vq->LastStart();
            if (!ahead) return;
            // If either queue is ending or flushing, its last start time may stop advancing, and
            // the other would wait for nothing.
            for (demux::CSendQueue* q : {vq, aq})
                if (q->IsTerminating() || q->HasEnded() || q->IsFlushing()) return;
            for (CASFOutputPin* pin : {video, audioPin}) {
                demux::CSendQueue* q = pin->m_pQueue.get();
                // Waiting ends when either queue is seven eighths full, so the parser can go on
                // feeding both: with 100 buffers the limit is 87.
                if (q->QueuedCount() >= pin->m_cBuffers * 7 / 8) return;
                // A writer waits on a pin whose reserve is reached: the
                // queue cannot fill up then, so waiting would never end.
                if (pin->m_pOwnAllocator && pin->m_pOwnAllocator->FreeCount() <=
                                                demux::CSequentialAllocator::kReserveBuffers)
                    return;
            }
        }
        // Sleeps with the pacing lock released, so the other pin can send and Inactive can take
        // its queue away.
        Sleep(kPacingStepMs);
    }
}

}  // namespace wmdemux
