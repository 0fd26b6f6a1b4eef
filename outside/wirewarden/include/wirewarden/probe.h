// The media kind told by a resource's first bytes.
#pragma once

#include <cstddef>

#include "win32/types.h"

namespace wirewarden {
void ProbeMediaKind(const BYTE* data, size_t size, int* kind, int* subKind);
}
