// One blocking transfer into memory, for resource fetch and URL invocation.
#pragma once

#include <functional>
#include <string>

#include "net_common.h"

namespace wirewarden {

struct HttpAnswer {
    long status = 0;
    LONGLONG length = -1;  // announced length, -1 when none
    std::string contentType;
    std::string features;  // contentFeatures.dlna.org
};

// Body bytes go to onData; it answers false to stop the transfer (the result
// is then S_FALSE). An error status of the server is a failure.
HRESULT RunHttp(const std::string& url, const std::string& accept, const void* post,
                size_t postSize,
                const std::function<bool(const char*, size_t, const HttpAnswer&)>& onData,
                HttpAnswer* answer);

}  // namespace wirewarden
