// A session description behind an http(s) URL, fetched into a temporary
// file for the RTP splitter.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plovexengine/assembly.h"
#include "plovexengine/services.h"
#include "wirewarden/wirewarden.h"

namespace {
constexpr LONGLONG kFirstBuffer = 0x200000;
constexpr LONGLONG kLargestBuffer = 0x2000000;
constexpr size_t kLongestExtension = 16;

// The URL's own extension when it is a plain one; ".sdp" otherwise, so no
// URL picks a sub-folder or a long name.
std::u16string ExtensionOf(LPCWSTR url, const char* contentType) {
    if (std::string(contentType).rfind("application/sdp", 0) == 0) return u".sdp";
    std::u16string u(url);
    u = u.substr(0, u.find(u'?'));
    const size_t dot = u.rfind(u'.');
    if (dot == std::u16string::npos) return u".sdp";
    std::u16string ext = u.substr(dot);
    if (ext.size() > kLongestExtension || ext.find_first_of(u"/\\") != std::u16string::npos)
        return u".sdp";
    return ext;
}
}  // namespace

WCHAR* DownloadSessionDescription(LPCWSTR url) {
    if (!url || !(StartsWithNoCase(url, "http:") || StartsWithNoCase(url, "https:")))
        return nullptr;
    std::vector<BYTE> data;
    LONGLONG capacity = kFirstBuffer, size = 0;
    char contentType[128];
    HRESULT hr;
    for (;;) {
        data.resize(static_cast<size_t>(capacity));
        std::snprintf(contentType, sizeof contentType, "*/*");
        size = capacity;
        SMI_FETCH_REQUEST rq{url,     0, 0, data.data(), &size, contentType, sizeof contentType,
                             nullptr, 0};
        hr = smiFetchResource(&rq);
        const bool more = hr > 0 && (hr & SMI_FETCH_MORE_DATA) && !(hr & SMI_FETCH_NO_GROWTH);
        if (!more || size >= kLargestBuffer) break;
        const LONGLONG wanted = (hr & SMI_FETCH_DOUBLE) ? capacity * 2 : size;
        if (wanted <= capacity) break;
        capacity = std::min(wanted, kLargestBuffer);
    }
    if (hr != S_OK || size <= 0 || size > capacity) return nullptr;
    contentType[sizeof contentType - 1] = 0;
    const std::u16string ext = ExtensionOf(url, contentType);
    return WriteTempFile(data.data(), static_cast<int>(size), ext.c_str());
}
