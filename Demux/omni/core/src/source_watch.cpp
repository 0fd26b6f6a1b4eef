/*
 * Decides when a source has gone quiet or repeats its time stamps, and which source comes next.
 * The watch keeps one set of time stamps and PTS histories per track, where a stamp of 0 means not
 * started.
 */
#include "omnicore/source_watch.h"

#include <set>

namespace omni {

namespace {

bool Stale(int64_t stamp, int64_t nowMs, int timeoutMs, bool pin) {
    return pin && stamp != 0 && nowMs - stamp > timeoutMs;
}

}  // namespace

void InfiniteWatch::Clear() {
    programVideoMs = programAudioMs = sendVideoMs = sendAudioMs = 0;
    videoHistory.clear();
    audioHistory.clear();
}

// A stamp still at 0 starts counting now, so the first call after Clear reports no timeout.
bool InfiniteWatch::ProgramTimedOut(int64_t nowMs, int timeoutMs, bool videoPin, bool audioPin) {
    if (Stale(programVideoMs, nowMs, timeoutMs, videoPin) ||
        Stale(programAudioMs, nowMs, timeoutMs, audioPin))
        return true;
    if (programVideoMs == 0) programVideoMs = nowMs;
    if (programAudioMs == 0) programAudioMs = nowMs;
    return false;
}

bool InfiniteWatch::SendTimedOut(int64_t nowMs, int timeoutMs, bool videoPin, bool audioPin) const {
    return Stale(sendVideoMs, nowMs, timeoutMs, videoPin) ||
           Stale(sendAudioMs, nowMs, timeoutMs, audioPin);
}

// Judges once per full window: stamps 5, 5, 5, 8 count as two repeats. The call after a full
// window only empties it, and its own stamp is not recorded.
bool InfiniteWatch::DuplicatedPts(bool video, int64_t start, int allowed) {
    std::vector<int64_t>& history = video ? videoHistory : audioHistory;
    if (history.size() >= kPtsWindow) {
        history.clear();
        return false;
    }
    history.push_back(start);
    if (history.size() < kPtsWindow) return false;
    std::set<int64_t> seen;
    int repeats = 0;
    for (int64_t v : history)
        if (!seen.insert(v).second) ++repeats;
    return repeats > allowed;
}

// Source 0 is the main one. With two backups the order is 0, 1, 2 and back to 0.
int NextSource(int inUse, int backups) {
    if (backups <= 0) return 0;
    if (inUse <= 0) return 1;
    return inUse >= backups ? 0 : inUse + 1;
}

}  // namespace omni
