/*
 * Works out output times in 100-ns units. ChooseTimeSource says where a frame's time comes from,
 * UpdatePTS turns a stream time into an output time, and NoteOutputTime records the result in the
 * shared TimeState, against which the next UpdatePTS call checks its own.
 */
#include "frame_time.h"

namespace avcore {

namespace {
int64_t Clamp(__int128 v) {
    if (v > INT64_MAX) return INT64_MAX;
    if (v <= INT64_MIN) return INT64_MIN + 1;  // never the unset marker
    return static_cast<int64_t>(v);
}

int64_t After(int64_t last, int64_t duration) {
    return Clamp(static_cast<__int128>(last) + duration);
}

int64_t Fallback(const FrameTimes& f, const TimeState& s) {
    if (f.packetTime == kUnsetTime) return -1;
    if (s.lastOutput != kUnsetTime && f.packetTime < s.lastOutput)
        return After(s.lastOutput, s.frameDuration);
    return f.packetTime;
}
}  // namespace

int64_t UpdatePTS(const FrameTimes& f, TimeState& s) {
    // The division is in whole numbers, so a time base of 2/3 second counts as 1 and falls back
    // too.
    if (f.pts == kUnsetTime || f.timeBaseNum == 0 || f.timeBaseDen / f.timeBaseNum <= 1)
        return Fallback(f, s);
    if (s.firstFrame == kUnsetTime) s.firstFrame = f.pts;
    // Inputs without a time give no origin; the times are then relative.
    __int128 base = s.firstInput == kUnsetTime ? 0 : s.firstInput;
    // At 1/90000, a pts 3600 past the first gives 400000, or 40 ms. The 128-bit product cannot
    // overflow.
    __int128 elapsed =
        (static_cast<__int128>(f.pts) - s.firstFrame) * f.timeBaseNum * 10000000 / f.timeBaseDen;
    // With a duration of 333667, an elapsed 1000000 becomes two frames, 667334.
    if (f.h263 && s.frameDuration > 0) {
        if (!f.hasBFrames) return Fallback(f, s);
        // Whole frames times the frame duration.
        return Clamp(elapsed / s.frameDuration * s.frameDuration + base);
    }
    int64_t time = Clamp(elapsed + base);
    if (s.lastOutput != kUnsetTime && time <= s.lastOutput)
        time = After(s.lastOutput, s.frameDuration);
    return time;
}

TimeSource ChooseTimeSource(bool mpeg4, bool video, int pictureType) {
    if (mpeg4) return TimeSource::FramePts;
    // FFmpeg's I, P and B pictures.
    if (video && pictureType >= 1 && pictureType <= 3) return TimeSource::Rebased;
    return TimeSource::Queue;
}

void NoteOutputTime(int64_t time, TimeState& s) {
    if (time != -1)
        s.lastOutput = time;
    else if (s.lastOutput != kUnsetTime)
        s.lastOutput = After(s.lastOutput, s.frameDuration);
    else if (s.frameDuration > 0)
        s.lastOutput = kUnsetTime + s.frameDuration;  // "unset plus the duration"
}

}  // namespace avcore
