// M3U8 text walks. Every value is bounded before use: URLs by kMaxUrlLength,
// lists by kMaxSegments and kMaxVariants, numbers by range checks.
#include "webfetch_engine/hls_playlist.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace hls {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == 0; }

// The text up to its first NUL: what a C string would see.
std::string_view UpToNul(std::string_view text) {
    size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Walks the text line by line; a line excludes its CR and LF.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(UpToNul(text)) {}

    bool Next(std::string_view* line) {
        if (pos_ >= text_.size()) return false;
        size_t end = pos_;
        while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
        *line = text_.substr(pos_, end - pos_);
        pos_ = end;
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        return true;
    }

    // The next line with text that is not a tag or comment, white space cut
    // from its front.
    bool NextUri(std::string_view* line) {
        std::string_view l;
        while (Next(&l)) {
            size_t i = 0;
            while (i < l.size() && IsBlank(l[i])) ++i;
            l.remove_prefix(i);
            if (l.empty() || l[0] == '#') continue;
            *line = l;
            return true;
        }
        return false;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// For a tag line ('#', further '#', spaces and tabs, then "EXT..."), the part
// from "EXT"; empty otherwise.
std::string_view TagOf(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size() || line[i] != '#') return {};
    while (i < line.size() && (line[i] == '#' || IsBlank(line[i]))) ++i;
    std::string_view tag = line.substr(i);
    return tag.substr(0, 3) == "EXT" ? tag : std::string_view();
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Length of a leading "scheme://", 0 when there is none.
size_t SchemeLength(std::string_view s) {
    size_t i = 0;
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' ||
                            s[i] == '-' || s[i] == '.'))
        ++i;
    return s.substr(i, 3) == "://" ? i + 3 : 0;
}

}  // namespace

bool ReadToken(std::string_view rest, std::string* value) {
    size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    size_t end = i;
    while (end < rest.size() && !IsLineEnd(rest[end]) && !IsBlank(rest[end]) && rest[end] != ',')
        ++end;
    if (end == i || end - i > kMaxUrlLength) return false;
    value->assign(rest.substr(i, end - i));
    return true;
}

bool FindAttribute(std::string_view list, std::string_view name, std::string* value) {
    size_t pos = 0;
    bool quoted = false;
    while (pos < list.size()) {
        // An attribute name starts the list or follows a comma outside quotes.
        size_t start = pos;
        while (start < list.size() && IsBlank(list[start])) ++start;
        if (list.substr(start, name.size()) == name && start + name.size() < list.size() &&
            list[start + name.size()] == '=')
            return ReadToken(list.substr(start + name.size() + 1), value);
        for (; pos < list.size(); ++pos) {
            if (list[pos] == '"') quoted = !quoted;
            if (list[pos] == ',' && !quoted) break;
        }
        ++pos;
    }
    return false;
}

bool ResolveUrl(std::string_view playlistUrl, std::string_view line, std::string* url) {
    size_t i = 0;
    while (i < line.size() && (IsBlank(line[i]) || line[i] == '\r' || line[i] == '\n')) ++i;
    size_t end = i;
    while (end < line.size() && !IsLineEnd(line[end])) ++end;
    std::string_view ref = line.substr(i, end - i);
    while (!ref.empty() && IsBlank(ref.back())) ref.remove_suffix(1);
    if (ref.empty()) return false;

    std::string out;
    if (SchemeLength(ref) > 0) {
        out.assign(ref);
    } else if (ref[0] == '/') {
        size_t scheme = SchemeLength(playlistUrl);
        size_t hostEnd = playlistUrl.find_first_of("/?#", scheme);
        if (hostEnd == std::string_view::npos) hostEnd = playlistUrl.size();
        out.assign(playlistUrl.substr(0, hostEnd));
        out.append(ref);
    } else {
        size_t scheme = SchemeLength(playlistUrl);
        size_t pathEnd = playlistUrl.find_first_of("?#", scheme);
        if (pathEnd == std::string_view::npos) pathEnd = playlistUrl.size();
        size_t slash = playlistUrl.substr(0, pathEnd).rfind('/');
        if (slash == std::string_view::npos || slash < scheme) {
            // "http://host" alone: the file goes under its root.
            out.assign(playlistUrl.substr(0, pathEnd));
            out.push_back('/');
        } else {
            out.assign(playlistUrl.substr(0, slash + 1));
        }
        out.append(ref);
    }
    if (out.size() > kMaxUrlLength) return false;
    *url = std::move(out);
    return true;
}

double TagNumber(std::string_view token) {
    std::string s(token.substr(0, 64));
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || !std::isfinite(v) || v < 0) return 0;
    return v;
}

LONGLONG TagInteger(std::string_view token, LONGLONG limit) {
    std::string s(token.substr(0, 32));
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (end == s.c_str() || v < 0) return 0;
    return v > limit ? limit : v;
}

bool IsMasterPlaylist(std::string_view text) {
    return UpToNul(text).find("EXT-X-STREAM-INF:") != std::string_view::npos;
}

HRESULT CheckSupported(std::string_view text) {
    Lines lines(text);
    std::string_view line;
    while (lines.Next(&line)) {
        std::string_view tag = TagOf(line);
        if (StartsWith(tag, "EXT-X-MAP") || StartsWith(tag, "EXT-X-BYTERANGE"))
            return HLS_E_UNSUPPORTED;
        if (StartsWith(tag, "EXT-X-KEY:")) {
            std::string method;
            if (!FindAttribute(tag.substr(10), "METHOD", &method) || method != "NONE")
                return HLS_E_UNSUPPORTED;
        }
    }
    return S_OK;
}

HRESULT ParseMaster(std::string_view text, std::string_view url, std::vector<VariantEntry>* out) {
    out->clear();
    if (UpToNul(text).find("EXTM3U") == std::string_view::npos) return E_FAIL;
    Lines lines(text);
    std::string_view line;
    while (out->size() < kMaxVariants && lines.Next(&line)) {
        std::string_view tag = TagOf(line);
        if (!StartsWith(tag, "EXT-X-STREAM-INF:")) continue;
        std::string_view attributes = tag.substr(17);
        VariantEntry v;
        std::string value;
        if (FindAttribute(attributes, "BANDWIDTH", &value))
            v.bandwidth = static_cast<int>(TagInteger(value, 0x7FFFFFFF));
        if (FindAttribute(attributes, "PROGRAM-ID", &value))
            v.programId = static_cast<int>(TagInteger(value, 0x7FFFFFFF));
        std::string_view uri;
        if (!lines.NextUri(&uri) || !ResolveUrl(url, uri, &v.url)) break;
        out->push_back(std::move(v));
    }
    return S_OK;
}

HRESULT ParseMedia(std::string_view text, std::string_view url, double defaultTarget,
                   MediaWalk* out) {
    *out = MediaWalk{};
    out->targetDuration = defaultTarget;
    std::string_view body = UpToNul(text);
    if (body.find("EXTM3U") == std::string_view::npos) return E_FAIL;
    HRESULT hr = CheckSupported(body);
    if (FAILED(hr)) return hr;
    out->live = body.find("EXT-X-ENDLIST") == std::string_view::npos;

    Lines lines(body);
    std::string_view line;
    DWORD next = 0;
    bool discontinuity = false;
    while (lines.Next(&line)) {
        std::string_view tag = TagOf(line);
        std::string value;
        if (StartsWith(tag, "EXT-X-MEDIA-SEQUENCE:")) {
            if (!out->hasSequence && ReadToken(tag.substr(21), &value)) {
                out->hasSequence = true;
                next = out->firstSequence = static_cast<DWORD>(TagInteger(value, 0xFFFFFFFFu));
            }
        } else if (StartsWith(tag, "EXT-X-TARGETDURATION:")) {
            if (ReadToken(tag.substr(21), &value)) out->targetDuration = TagNumber(value);
        } else if (StartsWith(tag, "EXT-X-DISCONTINUITY")) {
            discontinuity = true;
        } else if (StartsWith(tag, "EXTINF:")) {
            if (out->segments.size() >= kMaxSegments) {
                out->truncated = true;
                break;
            }
            auto segment = std::make_unique<HlsSegment>();
            if (ReadToken(tag.substr(7), &value)) segment->duration = TagNumber(value);
            std::string_view uri;
            std::string resolved;
            if (!lines.NextUri(&uri) || !ResolveUrl(url, uri, &resolved)) {
                out->truncated = true;
                break;
            }
            std::memcpy(segment->url, resolved.c_str(), resolved.size() + 1);
            segment->sequence = next++;
            segment->discontinuity = discontinuity ? 1 : 0;
            discontinuity = false;
            out->segments.push_back(std::move(segment));
        }
    }
    return S_OK;
}

int AdaptBandwidth(DWORD speed, int current, const std::vector<int>& descending) {
    constexpr DWORD kMargin = 100000;
    const size_t count = descending.size();
    if (count == 0) return current;
    size_t i = 0;
    while (i < count && descending[i] != current) ++i;
    auto above = [&](size_t j) { return static_cast<DWORD>(descending[j]) + kMargin > speed; };
    auto below = [&](size_t j) { return static_cast<DWORD>(descending[j]) + kMargin < speed; };
    const DWORD c = static_cast<DWORD>(current) + kMargin;
    size_t choice = i;
    if (speed > c && i != 0) {
        choice = 0;
        for (size_t j = i < count ? i : count - 1;; --j) {
            if (above(j)) {
                choice = j + 1;
                break;
            }
            if (j == 0) break;
        }
    } else if (speed < c && i + 1 < count) {
        choice = count - 1;
        for (size_t j = i; j < count; ++j) {
            if (below(j)) {
                choice = j == 0 ? 0 : j - 1;
                break;
            }
        }
    }
    return choice < count ? descending[choice] : current;
}

}  // namespace hls
