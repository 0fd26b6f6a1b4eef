// URLs the library opens: rtsp://, rtp://, udp://[local@]host:port.
#pragma once

#include <string>

namespace hrefbroker {

struct NetUrl {
    std::string scheme;  // lower case
    std::string local;   // udp://local@host:port
    std::string host;
    int port = 0;
    std::string path;  // from the first "/" after the authority
};

// False for a URL without scheme, host or a valid port.
bool ParseNetUrl(const std::string& url, int defaultPort, NetUrl* out);

}  // namespace hrefbroker
