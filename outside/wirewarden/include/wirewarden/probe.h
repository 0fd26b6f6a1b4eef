// The media kind told by a resource's first bytes.
#pragma once

#include <cstddef>

#include "win32/types.h"

namespace wirewarden {
void ProbeMediaKind(const BYTE* data, size_t size, int* kind, int* subKind);
// The container kind (the URL source's content-type numbering) the first
// bytes show, or 0.
int ProbeContentType(const BYTE* data, size_t size);
// The player's media kind of a container kind, 0 for none.
int MediaKindOfContentType(int contentType, int* subKind);
}  // namespace wirewarden
