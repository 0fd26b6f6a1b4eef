// Pieces every part of the library shares: URL classes, libcurl set-up and
// the mapping of transfer failures to HRESULTs.
#pragma once

#include <curl/curl.h>

#include <string>

#include "com/com.h"
#include "win32/types.h"

namespace wirewarden {

enum class UrlKind { Remote, Local, Unsupported };

struct Target {
    UrlKind kind = UrlKind::Unsupported;
    std::string location;  // the URL (remote) or a native path (local)
};

// http:/https: go to the network, file: URLs and plain paths to the file system.
Target Classify(LPCWSTR url);

// libcurl's global set-up, done once on first use.
void EnsureCurl();

// Options every transfer shares: redirects, protocols, time-outs, no signals.
void SetCommonOptions(CURL* easy, const std::string& url, DWORD connectTimeoutMs);

HRESULT FromCurl(CURLcode code);
HRESULT FromHttpStatus(long status);

// The value of a response header of the last response after redirects, or "".
std::string ResponseHeader(CURL* easy, const char* name);

constexpr HRESULT kUnknownProtocol = static_cast<HRESULT>(0x800C000Du);
constexpr HRESULT kTimeout = static_cast<HRESULT>(0x800705B4u);    // ERROR_TIMEOUT
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070002u);   // ERROR_FILE_NOT_FOUND
constexpr HRESULT kTruncated = static_cast<HRESULT>(0x80070026u);  // ERROR_HANDLE_EOF

// Opens a regular local file for reading: its descriptor (the caller closes
// it) and size; E_ACCESSDENIED or kNotFound otherwise.
HRESULT OpenRegularFile(const std::string& path, int* fd, LONGLONG* size);

}  // namespace wirewarden
