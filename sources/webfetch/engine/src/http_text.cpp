// The texts of the HTTP client.
#include "webfetch_engine/http_text.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "win32/text.h"

namespace http_text {

namespace {

// Brackets stay so that an IPv6 host can still be told apart.
bool KeepByte(unsigned char c) {
    // The span from '!' to 'Z' takes in '%', so escapes already in a URL pass through unchanged
    // instead of being escaped twice. It also holds '/', ':', '?' and '@', the marks PrepareUrl
    // splits on after encoding.
    return (c >= '!' && c <= 'Z') || c == '\\' || c == '_' || (c >= 'a' && c <= 'z') || c == '|' ||
           c == '~' || c == '[' || c == ']';
}

// Copies [from, to) into out of capacity cap+1; false when it does not fit.
bool CopyPart(const char* from, const char* to, char* out, size_t cap) {
    // The limit leaves out the terminator, so a part of exactly cap characters still fits. A
    // longer part is refused, not cut short.
    size_t n = static_cast<size_t>(to - from);
    if (n > cap) return false;
    std::memcpy(out, from, n);
    out[n] = 0;
    return true;
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Call this only after IsHex has accepted the character; whatever is neither a digit nor a small
// letter is taken for 'A' to 'F'.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace

// Percent-encodes byte by byte, so a space becomes %20 and a two-byte UTF-8 character becomes two
// escapes. On false the output has no terminator and must not be used.
bool EncodeUrl(const char* url, char* out, size_t size) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t o = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p) {
        size_t need = KeepByte(*p) ? 1 : 3;
        // Using >= keeps one byte free for the terminator: with size 4, one escape fills three
        // bytes and the zero takes the last.
        if (o + need >= size) return false;
        if (need == 1) {
            out[o++] = static_cast<char>(*p);
        } else {
            out[o++] = '%';
            out[o++] = kHex[*p >> 4];
            out[o++] = kHex[*p & 15];
        }
    }
    out[o] = 0;
    return true;
}

// Encodes the whole URL first and then cuts it up, so the parts hold escaped text. On false, parts
// may be partly filled.
bool PrepareUrl(const WCHAR* url, UrlParts* parts) {
    std::memset(parts, 0, sizeof *parts);
    if (!url) return false;
    std::string utf8 = win32::Utf16ToUtf8(url);
    if (utf8.size() > kMaxUtf8Url) return false;
    // Three bytes per input byte is the worst case, so a URL that passed the length check fits.
    // Each thread has its own buffer, and the parts are copied out before return.
    thread_local char buffer[3 * kMaxUtf8Url + 1];
    if (!EncodeUrl(utf8.c_str(), buffer, sizeof buffer)) return false;
    const char* p = buffer;
    const char* colon = std::strchr(p, ':');
    if (!colon || !CopyPart(p, colon, parts->scheme, kMaxScheme)) return false;
    p = colon + 1;
    if (p[0] == '/' && p[1] == '/') p += 2;
    // The authority ends at the first slash or question mark. The later searches for '@', ']' and
    // ':' are bounded by this end, so such characters in a path or query are not mistaken for host
    // syntax.
    const char* authorityEnd = p + std::strcspn(p, "/?");
    // Without a path the field stays empty from the memset, and BuildRequest sends "/" in its
    // place.
    if (*authorityEnd &&
        !CopyPart(authorityEnd, authorityEnd + std::strlen(authorityEnd), parts->path, kMaxPath))
        return false;
    // A user part before an at sign is dropped.
    const char* at =
        static_cast<const char*>(std::memchr(p, '@', static_cast<size_t>(authorityEnd - p)));
    if (at) {
        if (static_cast<size_t>(at - p) > kMaxUser) return false;
        p = at + 1;
    }
    const char* hostEnd;
    // A bracketed host is handled first because its own colons would otherwise be read as the
    // start of a port. "[::1]:8080" gives host "::1" and port 8080.
    if (*p == '[') {
        const char* close =
            static_cast<const char*>(std::memchr(p, ']', static_cast<size_t>(authorityEnd - p)));
        if (!close || !CopyPart(p + 1, close, parts->host, kMaxHost)) return false;
        hostEnd = close + 1;
    } else {
        hostEnd =
            static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(authorityEnd - p)));
        if (!hostEnd) hostEnd = authorityEnd;
        if (!CopyPart(p, hostEnd, parts->host, kMaxHost)) return false;
    }
    parts->port = 80;
    if (hostEnd < authorityEnd && *hostEnd == ':') {
        long port = 0;
        const char* d = hostEnd + 1;
        // A colon with no digits after it is an error, not a request for the default port.
        if (d == authorityEnd) return false;
        for (; d < authorityEnd; ++d) {
            if (*d < '0' || *d > '9') return false;
            port = port * 10 + (*d - '0');
            // Checking after each digit keeps the sum small however long the digit string is, and
            // makes the cast to WORD lossless.
            if (port > 65535) return false;
        }
        parts->port = static_cast<WORD>(port);
    }
    return parts->host[0] != 0;
}

std::string UrlForTrace(const WCHAR* url) {
    std::string text = url ? win32::Utf16ToUtf8(url) : std::string();
    size_t begin = text.find("://");
    begin = begin == std::string::npos ? 0 : begin + 3;
    size_t end = text.find_first_of("/?#", begin);
    // Searching backwards from the end of the authority finds the last '@' there, so a password
    // that contains one is removed whole. An '@' in the path or query is left alone.
    size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= begin && (end == std::string::npos || at < end))
        text.erase(begin, at + 1 - begin);
    return text;
}

bool IsHttpScheme(const UrlParts& parts) { return strcasecmp(parts.scheme, "http") == 0; }

// Returns the request length without the terminator, or 0 when the buffer is too small.
size_t BuildRequest(char* out, size_t size, const UrlParts& parts, LONGLONG start, bool http10) {
    char host[kMaxHost + 16];
    if (parts.port != 80)
        std::snprintf(host, sizeof host, "%s:%u", parts.host, parts.port);
    else
        std::snprintf(host, sizeof host, "%s", parts.host);
    char range[64] = "";
    // The range is open-ended, so a start of 500 sends "bytes=500-". A start of 0 asks for the
    // whole body without a Range line, and an HTTP/1.0 request carries none at all.
    if (!http10 && start > 0)
        std::snprintf(range, sizeof range, "Range: bytes=%lld-\r\n", static_cast<long long>(start));
    int n = std::snprintf(out, size,
                          "GET %s HTTP/1.%c\r\n"
                          "Host: %s\r\n"
                          "User-Agent: Velquin. Inc.\r\n"
                          "%s%s"
                          "Accept: */*\r\n"
                          "\r\n",
                          parts.path[0] ? parts.path : "/", http10 ? '0' : '1', host,
                          http10 ? "" : "Connection: close\r\n", range);
    // snprintf returns the length it would have needed, so a value of size or more means the text
    // was cut.
    if (n < 0 || static_cast<size_t>(n) >= size) return 0;
    return static_cast<size_t>(n);
}

int ParseStatus(const char* header) {
    // The tests run left to right and stop at the first mismatch, so a short string is not read
    // past its terminator.
    if (std::strncmp(header, "HTTP/1.", 7) != 0 || header[7] < '0' || header[7] > '9' ||
        header[8] != ' ')
        return -1;
    int status = 0;
    for (int i = 9; i < 12; ++i) {
        if (header[i] < '0' || header[i] > '9') return -1;
        status = status * 10 + (header[i] - '0');
    }
    // The code must be exactly three digits: "HTTP/1.1 2000" is refused, while "HTTP/1.1 200"
    // without a reason text is accepted.
    if (header[12] != ' ' && header[12] != '\r' && header[12] != '\n' && header[12] != 0) return -1;
    return status;
}

// Returns the length of the first matching header's value, or -1 when there is none. With size 0
// nothing is written and the full length comes back; otherwise the returned length is the possibly
// clipped one.
int FindHeader(const char* header, const char* name, char* value, size_t size) {
    if (size > 0) value[0] = 0;
    size_t nameLength = std::strlen(name);
    // Lines after the status line; a name counts only at a line start.
    const char* line = std::strchr(header, '\n');
    while (line) {
        ++line;
        // The colon test keeps a name from matching a longer one that starts the same, such as
        // "Content" against "Content-Length".
        if (strncasecmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            const char* v = line + nameLength + 1;
            while (*v == ' ' || *v == '\t') ++v;
            size_t n = std::strcspn(v, "\r\n");
            if (size == 0) return static_cast<int>(n);
            if (n > size - 1) n = size - 1;
            std::memcpy(value, v, n);
            value[n] = 0;
            return static_cast<int>(n);
        }
        line = std::strchr(line, '\n');
    }
    return -1;
}

bool ParseLength(const char* text, LONGLONG* value) {
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    // Eighteen digits stay below the 64-bit signed limit, so the sum cannot overflow. The output
    // is written only on success.
    if (n == 0 || n > 18) return false;
    LONGLONG v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

// Reads the hexadecimal size that opens a chunk: "1A;x=1" gives 26. The line needs no terminator
// because length bounds each read; -1 marks a malformed line.
LONGLONG ParseChunkSize(const char* line, size_t length) {
    size_t i = 0;
    while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
    LONGLONG v = 0;
    size_t digits = 0;
    for (; i < length && IsHex(line[i]); ++i, ++digits) {
        // Fifteen hex digits need at most 60 bits, so the value stays positive. Leading zeros
        // count towards the limit.
        if (digits >= 15) return -1;
        v = v * 16 + HexValue(line[i]);
    }
    if (digits == 0) return -1;
    while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < length && line[i] != ';') return -1;
    return v;
}

// No length is passed, so the caller must supply at least kProbeHead bytes, and never fewer than
// the 16 the longest signature compares.
int ProbeHead(const BYTE* h) {
    auto is = [h](size_t at, const char* text) {
        return std::memcmp(h + at, text, std::strlen(text)) == 0;
    };
    if (is(0, "FLV")) return KIND_FLV;
    if (is(0, "FWS") || is(0, "CWS")) return KIND_SWF;
    if (is(0, "ID3") || is(0, "ID2") || is(0, "ID1")) return KIND_MP3;
    // RIFF is a shared container; the form type at offset 8, after the size field, tells the
    // formats apart.
    if (is(0, "RIFF")) {
        if (is(8, "AVI ")) return KIND_AVI;
        if (is(8, "WAVE")) return KIND_WAV;
        return KIND_NONE;
    }
    static const BYTE kAsf[] = {0x30, 0x26, 0xB2, 0x75};
    static const BYTE kEbml[] = {0x1A, 0x45, 0xDF, 0xA3};
    if (std::memcmp(h, kAsf, 4) == 0) return KIND_WMV;
    if (std::memcmp(h, kEbml, 4) == 0) return KIND_MKV;
    if (is(0, ".RMF")) return KIND_REAL;
    if (is(0, "OggS")) return KIND_OGG;
    if (is(0, "fLaC")) return KIND_FLAC;
    if (is(4, "ftyp")) return KIND_MP4;
    if (is(4, "moov")) return KIND_QUICKTIME;
    // Blanks and line breaks before the playlist tag are skipped, so "\r\n#EXTM3U" matches at i =
    // 2. Any other byte ends the search.
    for (size_t i = 0; i + 8 <= kProbeHead; ++i) {
        if (is(i, "#EXT") && is(i + 4, "M3U")) return KIND_M3U8;
        if (h[i] != '\r' && h[i] != '\n' && h[i] != ' ' && h[i] != '\t') break;
    }
    static const BYTE kMxf1[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01};
    static const BYTE kMxf2[] = {0x0D, 0x01, 0x02, 0x01, 0x01, 0x02};
    // Byte 7 lies between the two patterns and is not compared.
    if (std::memcmp(h, kMxf1, 7) == 0 && std::memcmp(h + 8, kMxf2, 6) == 0) return KIND_MXF;
    static const BYTE kWtv[] = {0xB7, 0xD8, 0x00, 0x20, 0x37, 0x49, 0xDA, 0x11,
                                0xA6, 0x4E, 0x00, 0x07, 0xE9, 0x5E, 0xAD, 0x8D};
    if (std::memcmp(h, kWtv, 16) == 0) return KIND_WTV;
    return KIND_NONE;
}

// Transport stream packets start with the sync byte 0x47, so three of them at equal packet-sized
// steps are required. Sync bytes at 10, 198 and 386 give a distance of 188.
int ProbeTs(const BYTE* data, size_t length) {
    if (length < kProbeTs) return KIND_NONE;
    const BYTE* first = static_cast<const BYTE*>(std::memchr(data, 0x47, 204));
    if (!first) return KIND_NONE;
    size_t a = static_cast<size_t>(first - data);
    const BYTE* second =
        static_cast<const BYTE*>(std::memchr(data + a + 1, 0x47, kProbeTs - a - 1));
    if (!second) return KIND_NONE;
    size_t distance = static_cast<size_t>(second - first);
    if (distance != 188 && distance != 192 && distance != 204) return KIND_NONE;
    size_t third = static_cast<size_t>(second - data) + distance;
    // The bound is tested before the byte is read, since the third position may lie beyond the
    // probed data.
    return third < kProbeTs && data[third] == 0x47 ? KIND_MPEG : KIND_NONE;
}

int KindFromContentType(const char* contentType) {
    static const struct {
        const char* type;
        int kind;
    } kTable[] = {
        {"video/x-ms-asf", KIND_ASF},
        {"video/avi", KIND_AVI},
        {"video/x-ivf", KIND_IVF},
        {"video/x-mpeg", KIND_MPEG},
        {"video/x-mpg", KIND_MPEG},
        {"video/mpg", KIND_MPEG},
        {"video/mpeg", KIND_MPEG},
        {"video/mpeg4", KIND_MP4},
        {"video/mp4", KIND_MP4},
        {"video/x-sgi-movie", KIND_QUICKTIME},
        {"video/vnd.rn-realvideo", KIND_REAL},
        {"video/x-ms-wm", KIND_WMV},
        {"video/x-ms-wmv", KIND_WMV},
        {"video/x-ms-wmx", KIND_WMV},
        {"video/x-ms-wvx", KIND_WMV},
        {"video/x-flv", KIND_FLV},
    };
    // The whole string is compared, ignoring case, so a value with parameters, such as "video/mp4;
    // codecs=x", matches nothing.
    for (const auto& e : kTable) {
        if (strcasecmp(contentType, e.type) == 0) return e.kind;
    }
    return KIND_NONE;
}

}  // namespace http_text
