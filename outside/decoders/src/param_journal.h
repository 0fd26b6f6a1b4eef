// The video decoder's journal of the parameter records it was handed: each
// call's code, whether a record came, the length of its node list and the
// first record's 32-bit fields, copied during the call.
#pragma once

#include <vector>

#include "outside_decoders/decoder_interfaces.h"

namespace outside_decoders {

class CParamJournal {
public:
    void Record(DWORD code, const void* in);
    LONG Count() const { return static_cast<LONG>(entries_.size()); }
    bool Get(LONG index, VDJournalEntry* entry) const;

private:
    std::vector<VDJournalEntry> entries_;
};

}  // namespace outside_decoders
