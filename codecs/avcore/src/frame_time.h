// Choosing a decoded frame's time from the input times and FFmpeg's times.
#pragma once

#include <cstdint>
#include <deque>

namespace avcore {

constexpr int64_t kUnsetTime = INT64_MIN;  // also FFmpeg's "no time"

struct TimeState {
    std::deque<int64_t> queue;  // one time per Decode call, oldest first
    int64_t firstInput = kUnsetTime;
    int64_t firstFrame = kUnsetTime;
    int64_t lastOutput = kUnsetTime;
    int64_t frameDuration = 0;

    void Clear() {
        queue.clear();
        firstInput = firstFrame = lastOutput = kUnsetTime;
    }
};

// What the rule reads of a frame and of its codec context.
struct FrameTimes {
    int64_t pts;         // the frame's presentation time, in timeBase units
    int64_t packetTime;  // the time of the packet that produced it (100 ns)
    int timeBaseNum;
    int timeBaseDen;
    bool h263;        // the context's codec is plain H.263
    bool hasBFrames;  // the context declares a B-frame delay
};

// The rebasing rule: FFmpeg's time relative to the first frame, placed at
// the first input time, kept increasing.
int64_t UpdatePTS(const FrameTimes& f, TimeState& state);

enum class TimeSource { Queue, FramePts, Rebased };

// Which rule gives the time: MPEG-4 part 2 uses FFmpeg's time as is;
// I, P and B pictures are rebased; the rest take the oldest queued time.
TimeSource ChooseTimeSource(bool mpeg4, bool video, int pictureType);

// Records the chosen time as the last output time (advancing it by the frame
// duration when the frame has no time).
void NoteOutputTime(int64_t time, TimeState& state);

}  // namespace avcore
