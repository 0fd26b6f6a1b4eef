// What the library itself reads of a session description: the first
// video and audio media with their control URLs, and the range.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace hrefbroker {

struct SdpMediaLine {
    bool video = true;
    std::string control;
};

// The video and audio m= lines in order.
std::vector<SdpMediaLine> ListSdpMedia(const std::string& sdp);
// The session's "a=range:npt=a-b" length in ms, or -1 when open or absent.
LONGLONG SdpDurationMs(const std::string& sdp);

}  // namespace hrefbroker
