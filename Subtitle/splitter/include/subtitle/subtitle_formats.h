// Per-format common data that the engine reads by type.
#pragma once

#include "subtitle/timed_data.h"

class CLrcCommonData : public CCommonData {
public:
    ~CLrcCommonData() override;
    int32_t offset = 0;  // ms, added to every start handed out
};

// Folder of the engine's own under the host's temporary folder where SSA/ASS
// embedded pictures are written, with a trailing '/'.
const char* AssPictureFolder();
