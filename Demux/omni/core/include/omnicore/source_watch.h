// The watches of infinite backup mode (streams that stop arriving, stop
// leaving or repeat their start times) and the rule that picks the source
// an engine reset moves to; plain functions of the packets and a clock.
#pragma once

#include <cstdint>
#include <vector>

namespace omni {

constexpr int kPtsWindow = 50;

// Lock order: none; the puller thread owns it.
struct InfiniteWatch {
    // Wall-clock stamps in milliseconds; 0: not set.
    int64_t programVideoMs = 0;
    int64_t programAudioMs = 0;
    int64_t sendVideoMs = 0;
    int64_t sendAudioMs = 0;
    std::vector<int64_t> videoHistory;
    std::vector<int64_t> audioHistory;

    void Clear();
    // Before each read packet is handled: true when a kind with a pin has
    // not been read for more than the time-out; otherwise unset stamps
    // start now.
    bool ProgramTimedOut(int64_t nowMs, int timeoutMs, bool videoPin, bool audioPin);
    // After each delivery: the same test on the send stamps.
    bool SendTimedOut(int64_t nowMs, int timeoutMs, bool videoPin, bool audioPin) const;
    // For delivered packets with a start above 0: true when a full window of
    // start times holds more than `allowed` repeats.
    bool DuplicatedPts(bool video, int64_t start, int allowed);
};

// Sources: 0 the primary, k the k-th backup (1-based), -1 unknown.
int NextSource(int inUse, int backups);

}  // namespace omni
