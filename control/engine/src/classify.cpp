// Location classification: scheme, host, probe of a remote description or a
// local folder, extension tests, content-type conversion and the DTCP host.
#include "plovexengine/classify.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win32/file.h"
#include "win32/text.h"
#include "wirewarden/probe.h"
#include "wirewarden/wirewarden.h"

namespace {

// Searches by length, so the text needs no terminator. The early return also keeps the memcmp
// within the text when the needle is longer.
bool ContainsBytes(const char* text, size_t length, const char* needle) {
    size_t n = std::strlen(needle);
    if (n > length) return false;
    for (size_t i = 0; i + n <= length; ++i)
        if (std::memcmp(text + i, needle, n) == 0) return true;
    return false;
}

// A fetched description: a session description after blank lines, or a
// folder listing of a disc.
NetworkKind JudgeDescription(const char* text, size_t length, bool noGrowth) {
    // Only a text with this marker, fetched without the no-growth flag, is judged as a disc
    // listing. Anything else is a session description or plain HTTP.
    if (noGrowth || !ContainsBytes(text, length, "<contents type=\"1\">")) {
        size_t i = 0;
        while (i < length &&
               (text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == ' '))
            ++i;
        // The fourth byte must end the line, so "v=0" followed by a line feed counts but "v=01"
        // does not.
        if (length - i >= 4 && std::memcmp(text + i, "v=0", 3) == 0 &&
            (text[i + 3] == '\r' || text[i + 3] == '\n'))
            return kNetSessionDescription;
        return kNetHttp;
    }
    if (ContainsBytes(text, length, "<name>VIDEO_TS</name>") ||
        ContainsBytes(text, length, "<name>AUDIO_TS</name>"))
        return kNetDvd;
    return kNetBluray;
}

NetworkKind ProbeRemote(LPCWSTR url) {
    // The buffer grows with the address: 100 characters give 2400 bytes.
    size_t capacity = 4 * win32::WLen(url) + 2000;
    // Zeroed, so a text is read only as far as bytes arrived.
    std::vector<char> buffer(capacity, 0);
    char contentType[128] = "text/xml";
    // Goes in as the buffer's capacity and is read back below as the size of the answer.
    LONGLONG size = static_cast<LONGLONG>(capacity);
    SMI_FETCH_REQUEST rq{url,     0, 0, buffer.data(), &size, contentType, sizeof contentType,
                         nullptr, 0};
    HRESULT status = smiFetchResource(&rq);
    // A failed fetch still leaves the source classed as HTTP, so the probe only refines the kind.
    if (status < 0) return kNetHttp;
    // The reported size is used only with status 0; a positive status may carry flags, and then
    // the zeroed buffer bounds the text. strnlen finally cuts at the first zero byte.
    size_t length = capacity - 1;
    if (status == 0 && size >= 0 && static_cast<ULONGLONG>(size) < length)
        length = static_cast<size_t>(size);
    length = strnlen(buffer.data(), length);
    return JudgeDescription(buffer.data(), length, (status & SMI_FETCH_NO_GROWTH) != 0);
}

NetworkKind ProbeLocal(LPCWSTR url) {
    DWORD attributes = GetFileAttributesW(url);
    // A path that does not exist is also reported as a local file; only an existing folder is
    // examined as a disc.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kNetLocalFile;
    std::u16string folder = url;
    // back() needs a non-empty string, which ProbeMediaSource ensures by turning away empty input
    // first.
    if (folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
    if (FileExists((folder + u"VIDEO_TS").c_str()) || FileExists((folder + u"AUDIO_TS").c_str()))
        return kNetDvd;
    return kNetBluray;
}

}  // namespace

// Looks at the text alone, without touching network or disk. kNetUnknown means that no listed
// scheme matched, which ProbeMediaSource takes as a local path.
NetworkKind ClassifyUrl(LPCWSTR url) {
    if (!url) return kNetUnknown;
    if (StartsWithNoCase(url, "udp:")) return kNetUdp;
    if (StartsWithNoCase(url, "ftp:")) return kNetFtp;
    if (StartsWithNoCase(url, "rtsp:")) return kNetRtsp;
    if (StartsWithNoCase(url, "rtp:")) return kNetRtp;
    if (StartsWithNoCase(url, "http:")) {
        LPCWSTR query = FindAscii(url, "ksv.content?");
        if (query) {
            LPCWSTR key = FindAscii(query + 12, "url=");
            if (key && StartsWithNoCase(key + 4, "udp:")) return kNetMediaServiceUdp;
        }
        return kNetHttp;
    }
    if (StartsWithNoCase(url, "rtmp:")) return kNetRtmp;
    return kNetUnknown;
}

int IsLocalOrNumericHost(LPCWSTR url) {
    if (!url || !StartsWithNoCase(url, "http://")) return 3;
    LPCWSTR host = url + 7;
    LPCWSTR end = win32::WChr(host, u'/');
    if (!end) end = win32::WChr(host, u'\\');
    LPCWSTR at = win32::WChr(host, u'@');
    if (at && (!end || at < end)) host = at + 1;
    if (StartsWithNoCase(host, "localhost")) return 3;
    for (LPCWSTR p = host; *p; ++p) {
        if ((*p >= u'0' && *p <= u'9') || *p == u'.') continue;
        if (*p == u'/' || *p == u':' || *p == u'\\') return 3;
        return 0;
    }
    return 3;
}

NetworkKind ProbeMediaSource(LPCWSTR url) {
    if (!url || !*url) return kNetUnknown;
    NetworkKind kind = ClassifyUrl(url);
    if (kind == kNetHttp) return ProbeRemote(url);
    if (kind == kNetUnknown) return ProbeLocal(url);
    return kind;
}

int IsPlaylistExtension(LPCWSTR url) {
    LPCWSTR dot = url ? win32::WRChr(url, u'.') : nullptr;
    // Compares only the start of the extension, so .m3u8 passes as well.
    return dot && StartsWithNoCase(dot, ".m3u") ? 1 : 0;
}

// Returns -1 when nothing follows the last dot or there is none, 0 for another extension and 1 for
// an image. The whole rest of the text must match, so "a.jpg?x=1" gives 0.
int IsImageExtension(LPCWSTR url) {
    LPCWSTR dot = url ? win32::WRChr(url, u'.') : nullptr;
    if (!dot || !dot[1]) return -1;
    static const char16_t* const kImages[] = {u"JPG", u"JPEG", u"BMP", u"PNG", u"TIF", u"GIF"};
    for (const char16_t* ext : kImages)
        if (win32::WCmpI(dot + 1, ext) == 0) return 1;
    return 0;
}

// The network library reports the same kinds from a stream's first bytes:
// one table serves both.
int MapContentTypeToMediaKind(int* subKind, int type) {
    return wirewarden::MediaKindOfContentType(type, subKind);
}

// Finds the first occurrence of key, which must include its "=", and returns a copy that the
// caller releases with free. A missing key, an empty value or a failed allocation gives null.
WCHAR* ExtractParam(LPCWSTR text, LPCWSTR key) {
    if (!text || !key || !*key) return nullptr;
    LPCWSTR at = win32::WStr(text, key);
    if (!at) return nullptr;
    LPCWSTR value = at + win32::WLen(key);
    LPCWSTR end = win32::WChr(value, u'&');
    // A semicolon ends the value only when no & follows anywhere: "1;b=2&c" yields "1;b=2".
    if (!end) end = win32::WChr(value, u';');
    size_t n = end ? static_cast<size_t>(end - value) : win32::WLen(value);
    if (!n) return nullptr;
    auto* out = static_cast<WCHAR*>(std::malloc((n + 1) * sizeof(WCHAR)));
    if (!out) return nullptr;
    std::memcpy(out, value, n * sizeof(WCHAR));
    out[n] = 0;
    return out;
}

// The caller frees the returned host. The port is read independently, so it may be set even when
// the host is null.
WCHAR* ParseDtcpHost(LPCWSTR text, int* port) {
    WCHAR* host = ExtractParam(text, u"DTCP1HOST=");
    if (port) {
        WCHAR* value = ExtractParam(text, u"DTCP1PORT=");
        if (value) {
            const WCHAR* end = nullptr;
            long long p = win32::WToI64(value, &end, 10);
            // A port outside the valid range leaves the caller's value.
            if (end != value && p >= 0 && p <= 65535) *port = static_cast<int>(p);
            std::free(value);
        }
    }
    return host;
}

// Also true for folders, which ProbeLocal relies on, and for a wildcard pattern with at least one
// match.
int FileExists(LPCWSTR pathOrPattern) {
    if (!pathOrPattern) return 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pathOrPattern, &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    FindClose(find);
    return 1;
}
