// A session description behind an http(s) URL, fetched into a temporary
// file for the RTP splitter.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plovexengine/assembly.h"
#include "plovexengine/services.h"
#include "resource_fetch.h"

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
    if (!url || !IsWebUrl(url)) return nullptr;
    FetchedResource fetched;
    const HRESULT hr = FetchWhole(url, "*/*", &fetched, nullptr, 0, kFirstBuffer, kLargestBuffer);
    WCHAR* path = nullptr;
    if (hr == S_OK && fetched.size > 0) {
        const std::u16string ext = ExtensionOf(url, fetched.contentType);
        path = WriteTempFile(fetched.data, static_cast<int>(fetched.size), ext.c_str());
    }
    std::free(fetched.data);
    return path;
}
