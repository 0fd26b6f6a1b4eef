/*
 * Reads and writes the inherited start, stop and duration under the shared seeking lock, so no
 * 64-bit value is seen half-written and a segment's two ends change together.
 */
#include "discpush/pin_seeking.h"

void CDiscPinSeeking::SetDuration(REFERENCE_TIME duration) {
    CAutoLock lock(m_pLock);
    m_rtDuration = duration;
}

void CDiscPinSeeking::SetSegment(REFERENCE_TIME start, REFERENCE_TIME stop) {
    CAutoLock lock(m_pLock);
    m_rtStart = start;
    m_rtStop = stop;
}

REFERENCE_TIME CDiscPinSeeking::Start() {
    CAutoLock lock(m_pLock);
    return m_rtStart;
}

REFERENCE_TIME CDiscPinSeeking::Stop() {
    CAutoLock lock(m_pLock);
    return m_rtStop;
}

REFERENCE_TIME CDiscPinSeeking::Duration() {
    CAutoLock lock(m_pLock);
    return m_rtDuration;
}
