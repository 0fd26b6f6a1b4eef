// What kind of location the page handed over (NetworkKind) and what kind of
// medium a source found there (MediaKind), and the tests that derive them.
#pragma once

#include "win32/types.h"

enum NetworkKind : int {
    kNetUnknown = 0,
    kNetBluray = 1,
    kNetDvd = 2,
    kNetUdp = 3,
    kNetFtp = 4,
    kNetRtsp = 5,
    kNetRtp = 6,
    kNetHttp = 7,
    kNetMediaServiceUdp = 8,
    kNetLocalFile = 9,
    kNetRtmp = 10,
    kNetSessionDescription = 11,
};

enum MediaKind : int {
    kMediaNone = 0,
    kMediaWave = 1,
    kMediaWmv = 2,
    kMediaAsf = 3,
    kMediaMp4 = 4,
    kMediaLpcm = 7,
    kMediaTransport = 10,
    kMediaAmr = 11,
    kMediaAvi = 256,
    kMediaMpeg2Transport = 257,
    kMediaAsfFile = 258,
    kMediaMp4File = 259,
    kMediaStillImage = 261,
    kMediaDvrMs = 262,
    kMediaMp4Stream = 264,
    kMediaMatroska = 270,
    kMediaConverted271 = 271,
    kMediaConverted274 = 274,
    kMediaMxf = 276,
    kMediaH265 = 277,
    kMediaDvd = 512,
    kMediaBluray = 513,
    kMediaUdpStream = 769,
    kMediaFtpStream = 770,
    kMediaRtspSession = 771,
    kMediaRtpStream = 772,
    kMediaRtmpStream = 773,
    kMediaSdpSession = 774,
    kMediaConverted1024 = 1024,
    kMediaFlv = 1025,
    kMediaHlsPlaylist = 1280,
    kMediaConverted2304 = 2304,
};

// Sub kinds that go with some media kinds.
enum MediaSubKind : int {
    kSubKindNone = 0,
    kSubKindHls = 6,
    kSubKindTs106 = 106,
    kSubKindTs107 = 107,
};

NetworkKind ClassifyUrl(LPCWSTR url);
// Nonzero (3) for anything but an http:// URL with a named host.
int IsLocalOrNumericHost(LPCWSTR url);
NetworkKind ProbeMediaSource(LPCWSTR url);
int IsPlaylistExtension(LPCWSTR url);
// 1 image, 0 not, -1 no extension.
int IsImageExtension(LPCWSTR url);
int MapContentTypeToMediaKind(int* subKind, int sourceContentType);
// Newly allocated (free()) host text or null; the port out changes only for
// a value of 0..65535.
WCHAR* ParseDtcpHost(LPCWSTR text, int* port);
WCHAR* ExtractParam(LPCWSTR text, LPCWSTR key);
int FileExists(LPCWSTR pathOrPattern);

// Shared text helpers of the engine.
bool StartsWithNoCase(LPCWSTR text, const char* prefix);
// "http:" or "https:": fetched or posted through the network library.
bool IsWebUrl(LPCWSTR url);
// Any other scheme ("ftp:", "file://", ...): never taken as a local path.
// A drive letter ("C:") is none.
bool HasOtherScheme(LPCWSTR url);
// Position of needle (ASCII, exact case) in text, or null.
LPCWSTR FindAscii(LPCWSTR text, const char* needle);
// A malloc'd copy (free()); null for null.
WCHAR* DupString(LPCWSTR text);
