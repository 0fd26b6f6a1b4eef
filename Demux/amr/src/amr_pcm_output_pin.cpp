/*
 * Copies the filter's bytes into the pin's own samples and sends them downstream through an output
 * queue. StartSending creates the queue, DeliverBytes fills and stamps samples on the pull thread,
 * and Inactive takes the queue down again. A discontinuity flag, set at the start and after each
 * flush, makes the next first sample announce a new segment before it goes out. Seeks and rate
 * changes are handed to the filter, which reports the new segment start back.
 */
#include "amr_pcm_output_pin.h"

#include <cmath>

#include "amr_pcm_filter.h"

namespace speechdemux {

namespace {
constexpr double kRateTolerance = 0.000001;
constexpr LONG kQueueListSize = 10;
}  // namespace

CAmrPcmSplitterOutputPin::CAmrPcmSplitterOutputPin(CAmrPcmSplitterFilter* pFilter, CCritSec* pLock,
                                                   CCritSec* pSeekingLock, HRESULT* phr,
                                                   LPCWSTR pName)
    : COwnAllocatorOutputPin(NAME("CAmrPcmSplitterOutputPin"), pFilter, pLock, pSeekingLock, phr,
                             pName, demux::SeekingStyle::Stream),
      m_pSplitter(pFilter) {}

CAmrPcmSplitterOutputPin::~CAmrPcmSplitterOutputPin() { m_pQueue.reset(); }

STDMETHODIMP CAmrPcmSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

void CAmrPcmSplitterOutputPin::SetStreamDuration(REFERENCE_TIME duration) {
    SetSegment(0, duration);
    SetNewSegmentStart(0);
}

HRESULT CAmrPcmSplitterOutputPin::StartSending() {
    // A batch size of 1 lets the queue pass on each sample without collecting others first.
    HRESULT hr = S_OK;
    // The thread only when the downstream Receive may block.
    m_pQueue.reset(new (std::nothrow) COutputQueue(m_Connected, &hr, TRUE, FALSE, 1, FALSE,
                                                   kQueueListSize, THREAD_PRIORITY_NORMAL));
    if (!m_pQueue) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        m_pQueue.reset();
        return hr;
    }
    m_bActive = true;
    m_bDiscontinuity = true;
    // A seek while stopped chose where the next run starts.
    SetNewSegmentStart(m_pSplitter->SegmentStart());
    SetStopPosition(m_rtDuration);
    return S_OK;
}

HRESULT CAmrPcmSplitterOutputPin::Inactive() {
    if (!IsConnected()) return S_FALSE;
    HRESULT hr = CBaseOutputPin::Inactive();
    // Cleared before the waiters are freed, so a writer that wakes and calls DeliverBytes again is
    // turned away with VFW_E_WRONG_STATE.
    m_bActive = false;
    // Frees a writer waiting for a buffer before the state lock is taken.
    ReleaseWaiters();
    CAutoLock lock(&m_StateLock);
    m_pQueue.reset();
    StopOwnAllocator();
    SetNewSegmentStart(0);
    SetStopPosition(m_rtDuration);
    return hr;
}

void CAmrPcmSplitterOutputPin::ReleaseWaiters() {
    if (m_pOwnAllocator) m_pOwnAllocator->AbortWaiters();
}

HRESULT CAmrPcmSplitterOutputPin::DeliverEndOfStream() {
    if (!IsConnected()) return S_FALSE;
    CAutoLock lock(&m_StateLock);
    if (m_pQueue) {
        // Sent through the queue so that the end of stream stays behind the samples still waiting
        // in it.
        m_pQueue->EOS();
        return S_OK;
    }
    return CBaseOutputPin::DeliverEndOfStream();
}

// Not under the state lock: the pull thread may hold it while it waits
// for the downstream, which this flush frees.
HRESULT CAmrPcmSplitterOutputPin::DeliverBeginFlush() {
    if (m_pQueue) m_pQueue->BeginFlush();
    return S_OK;
}

HRESULT CAmrPcmSplitterOutputPin::DeliverEndFlush() {
    // The data after a flush belongs to a new segment. Bytes left in the pin's own buffers are
    // dropped before the queue accepts samples again, so old data cannot lead the new segment.
    m_bDiscontinuity = true;
    if (m_pOwnAllocator) m_pOwnAllocator->Flush();
    if (m_pQueue) m_pQueue->EndFlush();
    return S_OK;
}

// The caller holds the state lock and has checked the queue. At normal speed the segment begins at
// the seek position; at another rate it begins at 0.
void CAmrPcmSplitterOutputPin::SendNewSegment() {
    const double rate = m_pSplitter->Rate();
    const REFERENCE_TIME stop = StopPosition();
    if (std::fabs(rate - 1.0) < kRateTolerance)
        m_pQueue->NewSegment(NewSegmentStart(), stop, 1.0);
    else if (m_bRateSet)
        m_pQueue->NewSegment(0, stop, rate);
    else
        m_pQueue->NewSegment(0, stop, 1.0);
}

HRESULT CAmrPcmSplitterOutputPin::DeliverBytes(const BYTE* data, LONG length, REFERENCE_TIME time) {
    CAutoLock lock(&m_StateLock);
    if (!IsConnected()) return S_OK;
    if (!m_bActive || !m_pQueue || !m_pOwnAllocator) return VFW_E_WRONG_STATE;
    // The bytes are copied into the pin's samples, so the filter can release its ring space as
    // soon as this call returns.
    HRESULT hr = m_pOwnAllocator->Write(data, length);
    if (FAILED(hr)) return hr;
    bool first = true;
    while (IMediaSample* sample = m_pOwnAllocator->GetReadySample(true)) {
        if (first) {
            // Only the first sample of a call has a known time; the end, one 100 ns unit later,
            // does not express the duration. Later samples of the same call carry no time at all.
            REFERENCE_TIME start = time, stop = time + 1;
            sample->SetTime(&start, &stop);
            sample->SetSyncPoint(TRUE);
            sample->SetPreroll(time < 0);
        } else {
            sample->SetTime(nullptr, nullptr);
            sample->SetSyncPoint(FALSE);
            sample->SetPreroll(FALSE);
        }
        sample->SetDiscontinuity(FALSE);
        // The flag is taken only with a first sample, so a flush arriving during the loop keeps
        // its mark for the next call. The segment has to go out before the sample it applies to.
        if (first && m_bDiscontinuity.exchange(false)) {
            SendNewSegment();
            sample->SetDiscontinuity(TRUE);
        }
        first = false;
        hr = m_pQueue->Receive(sample);  // takes the reference
        // S_FALSE ends the loop too and travels back to the pull thread, which then stops handing
        // on pieces.
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

void CAmrPcmSplitterOutputPin::SetSeekStart(REFERENCE_TIME start) {
    m_rtStart = start;
    SetNewSegmentStart(start);
    SetStopPosition(m_rtDuration);
}

// Seeking lock held. The filter sets the new start (SetSeekStart) before
// the reading resumes.
HRESULT CAmrPcmSplitterOutputPin::ChangeStart() { return m_pSplitter->SeekTo(m_rtStart); }

HRESULT CAmrPcmSplitterOutputPin::ChangeRate() {
    if (m_dRateSeeking <= 0) return E_NOTIMPL;
    // The rate goes downstream with the next new segment; the sample times themselves are not
    // scaled by it.
    m_pSplitter->SetRate(m_dRateSeeking);
    m_bRateSet = true;
    return S_OK;
}

}  // namespace speechdemux
