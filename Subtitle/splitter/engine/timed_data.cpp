// One entry: an interval and lines of text held as pool ids.
#include "subtitle/sys_layer.h"
#include "subtitle/timed_data.h"

namespace {
// Stores an entry's lines as pool ids packed into pointer-sized list slots and joins them into one
// text on demand. The entry needs its pool before lines are added or read. Copying lines between
// entries copies the ids alone, so both entries must use the same pool. TextLength gives the size
// that GetText checks the buffer against.
void* IdSlot(int32_t id) { return reinterpret_cast<void*>(static_cast<intptr_t>(id)); }
int32_t SlotId(void* p) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(p)); }
}  // namespace

int CTimedData::AddLine(const char* text) {
    return text ? AddLineN(text, static_cast<uint32_t>(SysStrlen(text))) : 2;
}

int CTimedData::AddLineN(const char* text, uint32_t length) {
    if (!pool_) return 5;
    return lines_.Push(IdSlot(pool_->AddN(text, length)));
}

int CTimedData::AppendLines(const CTimedData& other) {
    for (int32_t i = 0; i < other.lines_.Length(); ++i)
        if (lines_.Push(other.lines_.At(i)) != 0) return 4;
    return 0;
}

int CTimedData::CopyLines(const CTimedData& other) {
    lines_.Clear();
    return AppendLines(other);
}

uint32_t CTimedData::TextLength() const {
    if (!pool_) return 0;
    uint32_t n = 0;
    // The last line also counts 2 bytes for a break, though GetText writes breaks only between
    // lines: lines of 3 and 4 bytes count as 11, while 9 are written.
    for (int32_t i = 0; i < lines_.Length(); ++i) n += pool_->Length(SlotId(lines_.At(i))) + 2;
    return n;
}

int CTimedData::GetText(char* buffer, uint32_t size) const {
    if (!pool_) return 5;
    if (!buffer || size <= TextLength()) return 9;
    char* out = buffer;
    for (int32_t i = 0; i < lines_.Length(); ++i) {
        const int32_t id = SlotId(lines_.At(i));
        if (i > 0) {
            *out++ = '\r';
            *out++ = '\n';
        }
        const uint32_t len = pool_->Length(id);
        SysMemcpy(out, pool_->Text(id), len);
        out += len;
    }
    *out = '\0';
    return 0;
}
