// A raw H.265 stream carries no times and no index. One pass on open
// lists every picture in stream order with its byte position, whether a
// decoder can start on it, and its presentation time (its rank by picture
// order count within its coded sequence, times the frame duration), so that
// a seek can start on the key picture at or before the time asked.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace outside_splitters {

class CRawVideoIndex {
public:
    // Reads the stream's packets from the input's current place to its end
    // and puts the input back at its start. False (and empty) when a read
    // fails, a packet has no position, or the stream is too long to list.
    bool Build(AVFormatContext* context, int streamIndex, int64_t frameDuration);
    bool Empty() const { return entries_.empty(); }
    void Clear();

    // The time (100 ns from the first picture) of the picture that begins
    // at pos; pictures read in a row after Seek are counted on when their
    // position is not listed. False when past the list.
    bool TimeOf(int64_t pos, int64_t* time);
    // Puts the input on the last key picture at or before the time.
    bool Seek(AVFormatContext* context, int64_t time);
    int64_t Duration() const { return duration_; }

private:
    struct Entry {
        int64_t pos;
        int64_t time;
        bool key;
    };
    std::vector<Entry> entries_;
    size_t next_ = 0;  // the entry the next packet read is expected to be
    int64_t duration_ = 0;
};

}  // namespace outside_splitters
