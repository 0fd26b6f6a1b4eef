/*
 * Turns sample bytes into timed texts and picks the due one by looking at the head entry alone, so
 * entries behind it wait even if they have started.
 */
#include "text_queue.h"

void TextQueue::Append(const BYTE* bytes, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop) {
    std::u16string text;
    const size_t units = length > 0 ? size_t(length) / 2 : 0;
    text.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    entries_.push_back(QueuedText{nextId_++, std::move(text), start, stop});
}

const QueuedText* TextQueue::Due(REFERENCE_TIME now) {
    while (!entries_.empty() && entries_.front().stop <= now) entries_.pop_front();
    // The returned pointer stays usable until its entry is popped or cleared.
    if (entries_.empty() || entries_.front().start > now) return nullptr;
    return &entries_.front();
}
