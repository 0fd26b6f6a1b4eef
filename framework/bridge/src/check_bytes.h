// A check-bytes text against a file of the host (the matcher itself lives
// with the stream sources' declarations).
#pragma once

#include "dshow_check_bytes/check_bytes.h"

namespace hostbridge {

using checkbytes::ByteSource;
using checkbytes::MatchCheckBytes;

// The text against a file opened by its ANSI path.
bool MatchFileCheckBytes(const WCHAR* text, const WCHAR* path);

}  // namespace hostbridge
