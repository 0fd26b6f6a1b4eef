// M3U8 playlist text: tokens, URL resolution and the walk over master and
// media playlists. Pure functions over 8-bit text; fetching lives in
// m3u8_list_mgr.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/com.h"  // result codes

namespace hls {

constexpr size_t kMaxUrlLength = 1023;         // characters, without the terminator
constexpr size_t kMaxPlaylistBytes = 4 << 20;  // a longer playlist text is refused
constexpr size_t kMaxSegments = 65536;         // per rendition
constexpr size_t kMaxVariants = 64;            // per master playlist

// A playlist that this reader cannot turn into playable bytes.
constexpr HRESULT HLS_E_UNSUPPORTED = static_cast<HRESULT>(0x80070032u);  // ERROR_NOT_SUPPORTED

}  // namespace hls

struct HlsSegment {
    char url[hls::kMaxUrlLength + 1] = {};
    double duration = 0;    // seconds
    int discontinuity = 0;  // an EXT-X-DISCONTINUITY came before the entry
    DWORD sequence = 0;
};

using HlsSegmentList = std::vector<std::unique_ptr<HlsSegment>>;

namespace hls {

// The value after a tag: leading spaces and tabs skipped, up to NUL, CR, LF,
// space, comma or tab. False when it is empty past the line or longer than
// kMaxUrlLength.
bool ReadToken(std::string_view rest, std::string* value);

// The value of a whole-named attribute ("BANDWIDTH" never matches
// "AVERAGE-BANDWIDTH") of an attribute list; false when absent.
bool FindAttribute(std::string_view list, std::string_view name, std::string* value);

// A variant or segment line against the playlist's URL: a line with a scheme
// is absolute, a '/'-rooted one keeps the scheme, host and port, any other
// replaces the playlist's file name (the part after the last '/' before '?'
// or '#'). False when empty or longer than kMaxUrlLength.
bool ResolveUrl(std::string_view playlistUrl, std::string_view line, std::string* url);

// Tag numbers: a decimal value, or 0 when it is not a finite number >= 0.
double TagNumber(std::string_view token);
// An integer value clamped to [0, limit]; 0 when not a number.
LONGLONG TagInteger(std::string_view token, LONGLONG limit);

// True when the text holds a variant list (a master playlist).
bool IsMasterPlaylist(std::string_view text);

// S_OK, or HLS_E_UNSUPPORTED when the text needs what this reader cannot
// deliver: initialisation sections, byte ranges, encryption.
HRESULT CheckSupported(std::string_view text);

struct VariantEntry {
    std::string url;
    int bandwidth = 0;
    int programId = 0;
};

// The variants of a master playlist in playlist order (at most kMaxVariants);
// E_FAIL without "EXTM3U". A variant line that does not resolve ends the walk.
HRESULT ParseMaster(std::string_view text, std::string_view url, std::vector<VariantEntry>* out);

// What one walk over a media playlist found.
struct MediaWalk {
    HlsSegmentList segments;
    bool live = false;          // no EXT-X-ENDLIST
    bool hasSequence = false;   // an EXT-X-MEDIA-SEQUENCE was there
    DWORD firstSequence = 0;    // its value (0 without one)
    double targetDuration = 0;  // EXT-X-TARGETDURATION, or the default
    bool truncated = false;     // a segment line failed or the cap was reached
};

// Walks a media playlist; E_FAIL without "EXTM3U", HLS_E_UNSUPPORTED as
// CheckSupported says.
HRESULT ParseMedia(std::string_view text, std::string_view url, double defaultTarget,
                   MediaWalk* out);

// The automatic variant choice: speed and bandwidths in bits per second,
// descending the variants' bandwidths from highest to lowest. Answers the
// bandwidth to switch to, current when nothing changes.
int AdaptBandwidth(DWORD speed, int current, const std::vector<int>& descending);

}  // namespace hls
