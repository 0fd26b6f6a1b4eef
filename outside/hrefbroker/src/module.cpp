// Hrefbroker: the RTSP/RTP/UDP session library. Its one export makes a session.
#include <new>

#include "href_session.h"

RAVO_EXPORT IHrefhandler* auiCreateHrefhandler() {
    return new (std::nothrow) hrefbroker::CHrefSession();
}
