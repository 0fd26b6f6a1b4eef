/*
 * Cuts a URL from left to right into lower-case scheme, optional local part, host, port and path,
 * without resolving anything. On false the output may already be partly filled.
 */
#include "net_url.h"

#include <cctype>
#include <cstdlib>

namespace hrefbroker {

bool ParseNetUrl(const std::string& url, int defaultPort, NetUrl* out) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    out->scheme = url.substr(0, colon);
    for (char& c : out->scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string rest = url.substr(colon + 3);
    const size_t slash = rest.find_first_of("/?");
    out->path = slash == std::string::npos ? std::string() : rest.substr(slash);
    std::string authority = rest.substr(0, slash);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        out->local = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }
    const size_t portColon = authority.rfind(':');
    out->port = defaultPort;
    if (portColon != std::string::npos) {
        const std::string port = authority.substr(portColon + 1);
        // At most five digits keep atoi from overflowing; 99999 passes here and is refused by the
        // range check at the end.
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        out->port = std::atoi(port.c_str());
        authority = authority.substr(0, portColon);
    }
    out->host = authority;
    return !out->host.empty() && out->port > 0 && out->port < 65536;
}

}  // namespace hrefbroker
