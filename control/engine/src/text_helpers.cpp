// Small text helpers over UTF-16 strings shared by the engine's parts.
#include <cstdlib>
#include <cstring>

#include "plovexengine/classify.h"
#include "win32/text.h"

// The prefix is widened through unsigned char so that bytes above 127 do not turn negative. A text
// shorter than the prefix fails, and an empty prefix matches.
bool StartsWithNoCase(LPCWSTR text, const char* prefix) {
    if (!text) return false;
    for (size_t i = 0; prefix[i]; ++i) {
        WCHAR c = text[i];
        if (!c) return false;
        if (win32::WToLower(c) !=
            win32::WToLower(static_cast<WCHAR>(static_cast<unsigned char>(prefix[i]))))
            return false;
    }
    return true;
}

bool IsWebUrl(LPCWSTR url) {
    return StartsWithNoCase(url, "http:") || StartsWithNoCase(url, "https:");
}

// Also true for web addresses. At least two characters must precede the colon, so "C:\x" is a
// drive and "mailto:x" a scheme.
bool HasOtherScheme(LPCWSTR url) {
    if (!url) return false;
    if (FindAscii(url, "://")) return true;
    size_t i = 0;
    while ((url[i] >= u'a' && url[i] <= u'z') || (url[i] >= u'A' && url[i] <= u'Z') ||
           (i > 0 && ((url[i] >= u'0' && url[i] <= u'9') || url[i] == u'+' || url[i] == u'-' ||
                      url[i] == u'.')))
        ++i;
    return i >= 2 && url[i] == u':';
}

// Case matters here. An empty needle matches at the start, except in an empty text.
LPCWSTR FindAscii(LPCWSTR text, const char* needle) {
    if (!text) return nullptr;
    size_t n = std::strlen(needle);
    for (LPCWSTR p = text; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] && p[i] == static_cast<WCHAR>(static_cast<unsigned char>(needle[i])))
            ++i;
        if (i == n) return p;
    }
    return nullptr;
}

// Null for null input or failed allocation; the copy is released with free.
WCHAR* DupString(LPCWSTR text) {
    if (!text) return nullptr;
    size_t n = win32::WLen(text);
    auto* out = static_cast<WCHAR*>(std::malloc((n + 1) * sizeof(WCHAR)));
    if (!out) return nullptr;
    std::memcpy(out, text, (n + 1) * sizeof(WCHAR));
    return out;
}
