/*
 * Judges whether a buffer holds PS data by hopping from start code to start code and checking that
 * packet length fields lead to the next one. The tallies live in the caller's counters, so
 * evidence builds up over several calls until 15 matches settle it.
 */
#include "rtpengine/rtp_parser.h"

namespace rtp {

namespace {

bool CountsAsMatch(int id) {
    return id == 0xBD || id == 0xBF || (id >= 0xC0 && id <= 0xEF) || id == 0xFD || id == 0xFE;
}

}  // namespace

HRESULT CheckFormat(const BYTE* buffer, DWORD length, int* format, ProbeCounters* counters) {
    if (!buffer || !format || !counters) return E_POINTER;
    *format = PROBE_UNDECIDED;
    int lastId = 0;
    DWORD expected = 0, start = 0;
    bool counted = false;
    for (DWORD i = 0; i + 4 < length; ++i) {
        // Skips the packet body, where chance start codes would mislead: with a length field of
        // 0x0100 the search goes on at start + 262.
        if (expected > 0 && i < start + expected) continue;
        if (buffer[i] || buffer[i + 1] || buffer[i + 2] != 1 || buffer[i + 3] < 0xBA) continue;
        if (expected > 6 && i - start >= expected) {
            const DWORD distance = i - start;
            if (CountsAsMatch(lastId) || distance == expected) {
                ++counters->matches;
                counted = true;
            } else {
                ++counters->mismatches;
            }
            if (counters->mismatches > 50) {
                counters->matches = counters->mismatches = 0;
            } else if (distance > expected + 4096) {
                counters->matches = 0;
            }
        }
        lastId = buffer[i + 3];
        start = i;
        if (lastId == 0xBA) {
            expected = 0;
        } else {
            if (i + 6 > length) break;
            expected = static_cast<DWORD>(buffer[i + 4] << 8 | buffer[i + 5]) + 6;
        }
        if (counters->matches >= 15) {
            *format = PROBE_PS;
            return 0;
        }
    }
    // Not one match in this buffer rules PS out, whatever earlier calls counted; the 1 below
    // leaves the question open for another buffer.
    if (!counted) {
        *format = PROBE_NOT_PS;
        return 0;
    }
    return 1;
}

}  // namespace rtp
