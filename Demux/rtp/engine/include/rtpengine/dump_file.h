// Debug dumps of what a session received or delivered: each call appends
// to the named file, opened and closed again so a crash keeps what was seen.
#pragma once

#include "win32/types.h"

namespace rtp {

// Appends `head` then `body` (either may be empty) to `path`.
void AppendToDump(const char* path, const BYTE* head, DWORD headLength, const BYTE* body,
                  DWORD bodyLength);

}  // namespace rtp
