// The current position: the clock while running, and the record of samples
// delivered towards the video renderer, which says which frame is shown.
#include "graph.h"

namespace {

constexpr LONG kRing = 1000;

// Ring index of a possibly negative position, always 0..999.
LONG RingIndex(LONGLONG i) {
    // The % operator keeps the sign of its left side, so -3 gives -3 and is lifted to 997, while
    // 1005 gives 5.
    LONGLONG r = i % kRing;
    return static_cast<LONG>(r < 0 ? r + kRing : r);
}

}  // namespace

// The recorded times stay in the ring, but with m_SampleCount at 0 NearestSample no longer reads
// them. NewSegment calls this with m_LastSampleLock held.
void CRavoGraph::ResetLastSample() {
    m_SampleWriteIndex = 0;
    m_LastSampleNum = 0;
    m_SampleCount = 0;
    m_SampleConsumed = 0;
    m_CurSampleIndex = 0;
    m_LastrtStart = 0;
}

STDMETHODIMP CRavoGraph::SetRenderer(IUnknown* renderer) {
    RavoScopedMutex hold(&m_LastSampleLock);
    // The old renderer is let go before the new one is asked, so a renderer without IQualProp
    // leaves none at all. NewSegment and SetLastSample then return E_FAIL. Passing null detaches
    // on purpose and succeeds.
    if (m_pRendererQuality) {
        m_pRendererQuality->Release();
        m_pRendererQuality = nullptr;
    }
    if (renderer) {
        HRESULT hr =
            renderer->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&m_pRendererQuality));
        if (FAILED(hr)) {
            m_pRendererQuality = nullptr;
            return hr;
        }
    }
    return S_OK;
}

STDMETHODIMP CRavoGraph::NewSegment() {
    RavoScopedMutex hold(&m_LastSampleLock);
    if (!m_pRendererQuality) return E_FAIL;
    ResetLastSample();
    return S_OK;
}

STDMETHODIMP CRavoGraph::SetLastSample(REFERENCE_TIME start, REFERENCE_TIME) {
    RavoScopedMutex hold(&m_LastSampleLock);
    if (!m_pRendererQuality) return E_FAIL;
    if (m_SampleWriteIndex == 0) m_LastrtStart = start;
    m_SampleRing[m_SampleWriteIndex] = start;
    m_SampleWriteIndex = (m_SampleWriteIndex + 1) % kRing;
    // m_SampleCount is the running total since the last reset and does not wrap with the ring,
    // while m_LastSampleNum estimates how many samples still wait to be shown.
    m_SampleCount++;
    m_LastSampleNum++;
    // Before the estimate outgrows the ring it is corrected from the renderer's own counts. With
    // 998 samples delivered and 990 drawn or dropped, 8 are waiting, and slot 998 - 8 - 1 = 989
    // holds the 990th sample, the last one handled.
    if (m_LastSampleNum >= 998) {
        int drawn = 0, dropped = 0;
        if (FAILED(m_pRendererQuality->get_FramesDrawn(&drawn)) ||
            FAILED(m_pRendererQuality->get_FramesDroppedInRenderer(&dropped)))
            return S_OK;
        LONGLONG sum = static_cast<LONGLONG>(drawn) + dropped;
        LONGLONG count = static_cast<LONGLONG>(m_SampleCount);
        // The correction needs at least one handled frame, no more handled than delivered, and a
        // sample that has not yet been overwritten. Otherwise the old estimate stays.
        if (sum > 0 && sum <= count && count - sum < kRing) {
            m_LastSampleNum = static_cast<LONG>(count - sum);
            m_LastrtStart = m_SampleRing[RingIndex(static_cast<LONGLONG>(m_SampleWriteIndex) -
                                                   m_LastSampleNum - 1)];
        }
    }
    return S_OK;
}

// Below 1, frames means a recount from the renderer; from 1 upwards it moves the shown sample
// forward by that many. The advance flag matters only to the recount.
HRESULT CRavoGraph::DeleteLastSample(int frames, bool advance) {
    IQualProp* quality;
    {
        RavoScopedMutex hold(&m_LastSampleLock);
        quality = m_pRendererQuality;
        if (!quality) return E_FAIL;
        // The extra reference keeps the object alive while it is queried outside this block's
        // lock, since SetRenderer may release the member meanwhile.
        quality->AddRef();
    }
    if (frames < 1) {
        int drawn = 0, dropped = 0;
        bool counted = SUCCEEDED(quality->get_FramesDrawn(&drawn)) &&
                       SUCCEEDED(quality->get_FramesDroppedInRenderer(&dropped));
        quality->Release();
        RavoScopedMutex hold(&m_LastSampleLock);
        if (counted) {
            LONGLONG sum = static_cast<LONGLONG>(drawn) + dropped;
            LONGLONG count = static_cast<LONGLONG>(m_SampleCount);
            LONGLONG consumed = static_cast<LONGLONG>(m_SampleConsumed);
            // The renderer's counts are taken on top of m_SampleConsumed. With 50 delivered, 30
            // consumed and 12 handled, 8 are waiting and slot 50 - 8 - 1 = 41 is the shown one;
            // with advance the consumed total becomes 42. At least one sample must be waiting, or
            // the record stays unchanged.
            if (sum > 0 && count >= sum + consumed + 1 && count - sum - consumed < kRing) {
                m_LastSampleNum = static_cast<LONG>(count - consumed - sum);
                m_CurSampleIndex =
                    RingIndex(static_cast<LONGLONG>(m_SampleWriteIndex) - m_LastSampleNum - 1);
                m_LastrtStart = m_SampleRing[m_CurSampleIndex];
                if (advance) m_SampleConsumed += static_cast<ULONGLONG>(sum);
            }
        } else if (m_LastSampleNum < 0) {
            m_LastSampleNum = 0;
        }
        return S_OK;
    }
    quality->Release();
    RavoScopedMutex hold(&m_LastSampleLock);
    // With fewer samples waiting than the step asks for, the position stays where it is and only
    // the waiting count drops to 0.
    if (m_LastSampleNum < frames) {
        m_LastSampleNum = 0;
        return S_OK;
    }
    // The step may cross the end of the ring: slot 998 plus 3 frames gives slot 1.
    m_CurSampleIndex = RingIndex(m_CurSampleIndex + frames);
    m_LastrtStart = m_SampleRing[m_CurSampleIndex];
    // This is worked out before m_SampleConsumed grows by the same frames, so the two statements
    // cannot be swapped.
    LONGLONG waiting =
        static_cast<LONGLONG>(m_SampleCount) - static_cast<LONGLONG>(m_SampleConsumed) - frames - 1;
    m_LastSampleNum = static_cast<LONG>(waiting < 0 ? 0 : waiting > kRing ? kRing : waiting);
    m_SampleConsumed += static_cast<ULONGLONG>(frames);
    return S_OK;
}

HRESULT CRavoGraph::GetCurrentPos(REFERENCE_TIME* current, bool stepSync, bool commit) {
    if (!current) return E_POINTER;
    // The clock and the seeking target are held for the call so that a
    // filter leaving the graph meanwhile cannot free them under us.
    IReferenceClock* clock;
    IMediaSeeking* seeking;
    {
        RavoScopedMutex graph(&m_GraphLock);
        clock = m_pClock;
        seeking = m_pSeeking;
        if (!clock) return E_NOTIMPL;
        clock->AddRef();
        if (seeking) seeking->AddRef();
    }
    auto done = [&](HRESULT hr) {
        clock->Release();
        if (seeking) seeking->Release();
        return hr;
    };
    { RavoScopedMutex translate(&m_TranslateLock); }
    {
        RavoScopedMutex state(&m_StateLock);
        if (m_State != State_Running) {
            // Outside the running state the clock is not consulted: the position is the last shown
            // sample's start plus an offset, which depends on whether a renderer is attached.
            RavoScopedMutex record(&m_LastSampleLock);
            *current = m_LastrtStart + (m_pRendererQuality ? m_StartCalcTime : m_StartTime);
            return done(S_OK);
        }
    }
    REFERENCE_TIME now = 0;
    HRESULT hr = clock->GetTime(&now);
    if (FAILED(hr)) return done(hr);
    double rate = 1.0;
    // A missing seeking target or a failed GetRate counts as normal speed; the value is set again
    // in case the failed call wrote to it.
    if (!seeking || FAILED(seeking->GetRate(&rate))) rate = 1.0;
    // Elapsed clock time is scaled by the rate and added to the start. With 20,000,000 units
    // elapsed, rate 1.5 and start 50,000,000 the result is 80,000,000.
    REFERENCE_TIME clockPos =
        static_cast<REFERENCE_TIME>(static_cast<double>(now - m_CurTime) * rate) + m_StartTime;

    bool haveRenderer;
    {
        RavoScopedMutex record(&m_LastSampleLock);
        haveRenderer = m_pRendererQuality != nullptr;
    }
    if (stepSync && haveRenderer) {
        RavoScopedMutex translate(&m_TranslateLock);
        if (m_bStep == 2 && m_StepBeforeState != State_Running) {
            // DeleteLastSample takes m_LastSampleLock again on this thread, so the lock has to be
            // re-entrant. The order here is m_TranslateLock first, then m_LastSampleLock.
            RavoScopedMutex record(&m_LastSampleLock);
            if (m_LastSampleNum >= m_StepFrames) DeleteLastSample(m_StepFrames, true);
            if (commit) *current = m_LastrtStart + m_StartCalcTime;
            return done(S_OK);
        }
    }
    *current = clockPos;
    if (!haveRenderer) return done(hr);

    LONG step;
    {
        RavoScopedMutex translate(&m_TranslateLock);
        step = m_bStep;
    }
    // The recount adds to m_SampleConsumed only for a committing call outside a step, so plain
    // queries can be repeated without counting frames twice.
    DeleteLastSample(-1, commit && step == 0);

    RavoScopedMutex record(&m_LastSampleLock);
    LONG latest = -1;
    LONG result = NearestSample(clockPos, &latest);
    // Pausing with every recorded sample due: the newest of them is on the
    // screen (the renderer's counts cannot say so when it has drawn them all).
    if (result < 0 && commit) result = latest;
    if (result >= 0) {
        if (!commit) {
            *current = m_SampleRing[result] + m_StartCalcTime;
        } else {
            LONG w = m_SampleWriteIndex;
            // The waiting count includes the chosen sample itself. With the write index at 5 and
            // the sample in slot 998, 5 - 998 + 1000 = 7 covers slots 998 to 4.
            m_LastSampleNum = w - result + (w < result ? kRing : 0);
            m_LastrtStart = m_SampleRing[result];
            m_CurSampleIndex = result;
        }
    }
    return done(S_OK);
}

// Finds the recorded sample that matches the clock. The caller must hold m_LastSampleLock, because
// the ring and its counters are read directly. The result is -1 when no sample pair encloses the
// clock position.
LONG CRavoGraph::NearestSample(REFERENCE_TIME clockPos, LONG* latest) {
    *latest = -1;
    LONG w = m_SampleWriteIndex;
    LONG p = m_LastSampleNum;
    LONG n;
    LONGLONG start;
    // Once 1000 samples have arrived the whole ring is valid; before that only the first
    // m_SampleCount slots are. The scan starts 5 slots ahead of the waiting samples: with w = 5
    // and p = 10 on a full ring, at slot 990.
    if (m_SampleCount >= static_cast<ULONGLONG>(kRing)) {
        n = kRing;
        start = static_cast<LONGLONG>(w) - p - 5 + (p + 5 > w ? kRing : 0);
    } else {
        n = static_cast<LONG>(m_SampleCount);
        start = static_cast<LONGLONG>(w) - p - 5;
    }
    if (start < 0 || start >= n) start = 0;
    LONG index = static_cast<LONG>(start);
    LONG candidate = -1;
    LONG result = -1;
    for (LONG k = 0; k < n; ++k, ++index) {
        if (index >= n) {
            if (candidate >= 0) break;
            index = 0;
        }
        REFERENCE_TIME t = m_SampleRing[index] + m_StartCalcTime;
        if (t <= clockPos) {
            candidate = index;
        } else if (candidate >= 0) {
            LONGLONG into = clockPos - m_StartCalcTime - m_SampleRing[candidate];
            LONGLONG gap = m_SampleRing[index] - m_SampleRing[candidate];
            // The later sample wins only when the clock has passed two thirds of the gap. With a
            // gap of 300, 200 units in still gives the earlier sample and 201 gives the later one.
            result = into > 2 * gap / 3 ? index : candidate;
            break;
        }
    }
    if (result < 0) *latest = candidate;
    return result;
}
