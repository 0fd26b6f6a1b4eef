/*
 * Reads two things from SDP text by plain prefix and substring matching: the control URLs of its
 * video and audio media, and the length of its range.
 */
#include "sdp_media.h"

#include <cstdlib>
#include <sstream>

namespace hrefbroker {

std::vector<SdpMediaLine> ListSdpMedia(const std::string& sdp) {
    std::vector<SdpMediaLine> out;
    std::istringstream in(sdp);
    std::string line;
    bool inMedia = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 2, "m=") == 0) {
            // Another kind of media clears the flag, so its control line does not overwrite that
            // of the medium before it. A control line ahead of the first m= line is skipped too.
            inMedia = line.compare(2, 5, "video") == 0 || line.compare(2, 5, "audio") == 0;
            if (inMedia) {
                SdpMediaLine m;
                m.video = line.compare(2, 5, "video") == 0;
                out.push_back(m);
            }
        } else if (inMedia && line.compare(0, 10, "a=control:") == 0) {
            out.back().control = line.substr(10);
        }
    }
    return out;
}

LONGLONG SdpDurationMs(const std::string& sdp) {
    const size_t at = sdp.find("a=range:npt=");
    if (at == std::string::npos) return -1;
    const char* p = sdp.c_str() + at + 12;
    const double from = std::atof(p);
    const char* dash = p;
    while (*dash && *dash != '-' && *dash != '\r' && *dash != '\n') ++dash;
    // "0-" has no digit after the dash and counts as open; "10-70.5" goes on and gives 60500.
    if (*dash != '-' || dash[1] < '0' || dash[1] > '9') return -1;
    const double to = std::atof(dash + 1);
    if (to <= from) return -1;
    return static_cast<LONGLONG>((to - from) * 1000 + 0.5);
}

}  // namespace hrefbroker
