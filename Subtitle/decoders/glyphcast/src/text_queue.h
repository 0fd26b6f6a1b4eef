// The texts waiting to be shown, in arrival order, and which one is due.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "dshow/types.h"

struct QueuedText {
    uint64_t id;          // the entry's own key: two texts with one start are two keys
    std::u16string text;  // up to the sample's first NUL
    REFERENCE_TIME start, stop;
};

class TextQueue {
public:
    // A copy of the sample's UTF-16 bytes; an odd last byte is dropped.
    void Append(const BYTE* bytes, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop);
    void Clear() { entries_.clear(); }
    size_t Size() const { return entries_.size(); }
    // Deletes the head entries whose stop is at or before now; the first
    // one left is due when it has started by now. Null when none is due.
    const QueuedText* Due(REFERENCE_TIME now);

private:
    std::deque<QueuedText> entries_;
    uint64_t nextId_ = 0;
};
