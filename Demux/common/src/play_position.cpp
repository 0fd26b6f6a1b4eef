/*
 * Tracks the play position by adding up stream time scaled by the rate. MarkClock moves the
 * reference point without moving the position.
 */
#include "demux/play_position.h"

#include <algorithm>

namespace demux {

REFERENCE_TIME CPlayPosition::Update(CBaseFilter& filter, FILTER_STATE state, double rate,
                                     REFERENCE_TIME duration) {
    if (state == State_Stopped) return m_rtPosition;
    REFERENCE_TIME now = 0;
    if (FAILED(filter.StreamTime(&now))) return 0;
    if (state == State_Paused) {
        // The reference follows the clock during a pause, so paused time is not added on resuming.
        m_rtLastClock = now;
        return m_rtPosition;
    }
    // A clock that went back adds nothing instead of a negative step.
    if (now < m_rtLastClock) m_rtLastClock = now;
    // At rate 2.0, a clock step of 5,000,000 moves the position by 10,000,000. The clamp then
    // keeps it between 0 and the duration.
    m_rtPosition += static_cast<REFERENCE_TIME>(static_cast<double>(now - m_rtLastClock) * rate);
    m_rtLastClock = now;
    m_rtPosition =
        std::clamp<REFERENCE_TIME>(m_rtPosition, 0, std::max<REFERENCE_TIME>(0, duration));
    return m_rtPosition;
}

void CPlayPosition::MarkClock(CBaseFilter& filter) {
    REFERENCE_TIME now = 0;
    if (SUCCEEDED(filter.StreamTime(&now))) m_rtLastClock = now;
}

}  // namespace demux
