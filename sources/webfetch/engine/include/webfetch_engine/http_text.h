// The texts of the HTTP client: URL preparation and splitting, the request,
// the response header, chunk framing and the content probe.
#pragma once

#include <cstddef>
#include <string>

#include "win32/types.h"

namespace http_text {

constexpr size_t kRequestSize = 10240;
constexpr size_t kHeaderSize = 10240;  // 10239 bytes and the terminator
constexpr size_t kMaxUtf8Url = 4096;
constexpr size_t kMaxScheme = 10;
constexpr size_t kMaxPath = 2048;
constexpr size_t kMaxUser = 300;
constexpr size_t kMaxHost = 256;
constexpr int kMaxRedirects = 10;

struct UrlParts {
    char scheme[kMaxScheme + 1];
    char host[kMaxHost + 1];
    char path[kMaxPath + 1];
    WORD port;
};

// Percent-encodes a UTF-8 URL: false when the result would not fit.
bool EncodeUrl(const char* url, char* out, size_t size);
// Prepares and splits a wide URL; false when a part is too long or the port is bad.
bool PrepareUrl(const WCHAR* url, UrlParts* parts);
bool IsHttpScheme(const UrlParts& parts);
// The URL as UTF-8 for trace messages, without a user:password part.
std::string UrlForTrace(const WCHAR* url);

// The GET request for the parts from start on; its length, or 0 when it does not fit.
size_t BuildRequest(char* out, size_t size, const UrlParts& parts, LONGLONG start, bool http10);

// The status of "HTTP/1.x NNN ...", or -1 when the header does not begin so.
int ParseStatus(const char* header);
// The value of the header line that begins with name (any case) and ':';
// at most size - 1 bytes copied. Its length, or -1 (empty buffer) when absent.
int FindHeader(const char* header, const char* name, char* value, size_t size);
// Decimal digits only, at most 18 of them; false otherwise.
bool ParseLength(const char* text, LONGLONG* value);
// A chunk-size line without its CR LF: hexadecimal digits, optional
// extensions after ';'. -1 when it is not one.
LONGLONG ParseChunkSize(const char* line, size_t length);

// Container kinds of the probe and of Content-Type.
enum ContentKind : int {
    KIND_NONE = 0,
    KIND_ASF = 1,
    KIND_AVI = 2,
    KIND_IVF = 3,
    KIND_MPEG = 4,
    KIND_MP4 = 5,
    KIND_QUICKTIME = 6,
    KIND_REAL = 7,
    KIND_WMV = 8,
    KIND_HLS = 9,
    KIND_FLV = 10,
    KIND_SWF = 11,
    KIND_WAV = 12,
    KIND_OGG = 13,
    KIND_FLAC = 14,
    KIND_MKV = 16,
    KIND_MXF = 17,
    KIND_WTV = 19,
    KIND_M3U8 = 20,
    KIND_MP3 = 21,
};
constexpr size_t kProbeHead = 16;
constexpr size_t kProbeTs = 817;
// The kind that the first 16 bytes tell, or KIND_NONE (then try ProbeTs).
int ProbeHead(const BYTE* head);
// Transport-stream packets in the first 817 bytes.
int ProbeTs(const BYTE* data, size_t length);
int KindFromContentType(const char* contentType);

}  // namespace http_text
