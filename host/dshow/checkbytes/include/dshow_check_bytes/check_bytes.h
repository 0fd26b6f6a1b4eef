// Check bytes: quadruples "offset,cb,mask,val" one after another in one text.
// offset and cb are decimal (a negative offset counts from the end of the
// file), mask and val hex digit pairs; a short mask means all bits, a short
// val fails the quadruple. The text matches when any quadruple does. Both the
// bridge's source lookup and the stock File Source stand-in match with it.
#pragma once

#include "win32/types.h"

namespace checkbytes {

// Reads the head or tail of one file for the quadruples.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // True when cb bytes were read at the offset.
    virtual bool Read(LONGLONG offset, DWORD cb, BYTE* out) = 0;
};

bool MatchCheckBytes(const char* text, ByteSource* file);

}  // namespace checkbytes
