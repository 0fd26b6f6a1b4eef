// The position a splitter reports while it plays: the stream clock's
// advance times the rate, held while paused, kept within [0, duration].
// Used under its filter's lock.
#pragma once

#include "baseclasses/amfilter.h"

namespace demux {

class CPlayPosition {
public:
    // Moves the position along with filter's stream clock. Stopped: the
    // position as it stands; no stream time: 0, nothing changed.
    REFERENCE_TIME Update(CBaseFilter& filter, FILTER_STATE state, double rate,
                          REFERENCE_TIME duration);
    // The clock counts on from the filter's stream time now (not stopped).
    void MarkClock(CBaseFilter& filter);
    void Set(REFERENCE_TIME position) { m_rtPosition = position; }
    void Reset() { m_rtPosition = m_rtLastClock = 0; }
    REFERENCE_TIME Get() const { return m_rtPosition; }

private:
    REFERENCE_TIME m_rtLastClock = 0;
    REFERENCE_TIME m_rtPosition = 0;
};

}  // namespace demux
