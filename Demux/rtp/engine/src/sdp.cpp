/*
 * Turns SDP text into an SdpMessage and extracts codec settings from rtpmap and fmtp values.
 * ParseSDPMessage reads the session lines up to the first m= line, then passes the rest of the
 * text to ReadMedia, which attaches each later line to the newest media entry. Both walk one
 * character pointer that LineValue moves from line to line. The codec parsers work separately on a
 * single attribute value, such as one fetched by FindAttribute, and look parameters up by
 * case-sensitive substring. Results are written as parsing proceeds, so a failed call can leave
 * its output partly filled.
 */
#include "rtpengine/sdp.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace rtp {

namespace {

// One line's value: from `p` up to CR, LF or the end.
std::string LineValue(const char*& p) {
    // Besides returning the value, this leaves `p` on the first character of the next line. A
    // whole run of CR and LF is skipped, so blank lines never reach the callers and either
    // line-ending style works.
    const char* start = p;
    while (*p && *p != '\r' && *p != '\n') ++p;
    std::string value(start, static_cast<size_t>(p - start));
    while (*p == '\r' || *p == '\n') ++p;
    return value;
}

bool ParseConnection(const std::string& value, SdpConnection* c) {
    const size_t a = value.find(' ');
    if (a == std::string::npos) return false;
    const size_t b = value.find(' ', a + 1);
    if (b == std::string::npos) return false;
    c->networkType = value.substr(0, a);
    c->addressType = value.substr(a + 1, b - a - 1);
    std::string rest = value.substr(b + 1);
    const size_t slash = rest.find('/');
    // Without a slash the length is npos, so substr takes the whole rest.
    c->address = rest.substr(0, slash);
    c->suffix = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    c->present = !c->address.empty();
    return c->present;
}

// Needs a modifier, a colon and at least one character after it. Text that is not a number still
// succeeds, since strtod then gives 0.
bool ParseBandwidth(const std::string& value, SdpBandwidth* b) {
    const size_t colon = value.find(':');
    if (colon == std::string::npos || colon + 1 >= value.size()) return false;
    b->modifier = value.substr(0, colon);
    const double v = std::strtod(value.c_str() + colon + 1, nullptr);
    // AS values are scaled by 1024, so "AS:128" is stored as 131072; other modifiers keep their
    // number unchanged.
    b->value = b->modifier == "AS" ? v * 1024 : v;
    b->present = true;
    return true;
}

// False for a colon at the line's end, which gives no attribute.
bool ParseAttribute(const std::string& value, SdpAttribute* a) {
    const size_t colon = value.find(':');
    if (colon == std::string::npos) {
        a->name = value;
        a->hasValue = false;
        return true;
    }
    // Only the first colon splits: "rtpmap:96 H264/90000" becomes the name "rtpmap" and the value
    // "96 H264/90000", and later colons stay in the value.
    if (colon + 1 >= value.size()) return false;
    a->name = value.substr(0, colon);
    a->value = value.substr(colon + 1);
    a->hasValue = true;
    return true;
}

// Splits on runs of blanks and tabs. Leading, trailing or repeated separators yield no empty
// tokens, so callers can rely on fixed positions.
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// "video 49170/2 RTP/AVP 96 97" gives port 49170, portCount 2, protocol "RTP/AVP" and formats "96"
// and "97". Three tokens suffice, leaving formats empty; portCount is 0 when the port has no
// slash.
bool ParseMediaLine(const std::string& value, SdpMedia* m) {
    std::vector<std::string> t = Tokens(value);
    if (t.size() < 3) return false;
    m->media = t[0];
    const std::string& port = t[1];
    const size_t slash = port.find('/');
    m->port = std::atoi(port.substr(0, slash).c_str());
    m->portCount = slash == std::string::npos ? 0 : std::atoi(port.c_str() + slash + 1);
    m->protocol = t[2];
    m->formats.assign(t.begin() + 3, t.end());
    return true;
}

// The media reader: from the first m= line on.
int ReadMedia(const char* p, SdpMessage* message) {
    // Points into message->media, whose elements may move when the vector grows. It is therefore
    // set again after every push_back and must not be kept across one.
    SdpMedia* current = nullptr;
    while (*p) {
        const char kind = *p;
        if (kind != 'm' && kind != 'a' && kind != 'b' && kind != 'c' && kind != 'i' && kind != 'k')
            return 0;  // another kind of line ends the reading
        // `p` is not at the terminator here, so reading p[1] is within the string; at worst it is
        // the terminator, which fails the test.
        if (p[1] != '=') return 1;
        p += 2;
        const std::string value = LineValue(p);
        if (kind == 'm') {
            SdpMedia media;
            if (!ParseMediaLine(value, &media)) {
                current = nullptr;
                continue;  // not added; lines that follow it fail
            }
            message->media.push_back(std::move(media));
            current = &message->media.back();
            continue;
        }
        // Covers a line following a rejected m= line as well as an empty value. Another m= line is
        // handled above, so it can still start a new entry after a rejected one.
        if (!current || value.empty()) return 1;
        switch (kind) {
            case 'a': {
                SdpAttribute a;
                // An attribute that ParseAttribute refuses is dropped without failing the message,
                // whereas a bad b= or c= line ends the parse with 1.
                if (ParseAttribute(value, &a)) current->attributes.push_back(std::move(a));
                break;
            }
            case 'b':
                if (!ParseBandwidth(value, &current->bandwidth)) return 1;
                break;
            case 'c':
                if (!ParseConnection(value, &current->connection)) return 1;
                break;
            case 'i':
                current->information = value;
                break;
            default:
                current->key = value;
                break;
        }
    }
    return 0;
}

// Any character that is not a hex digit counts as 0, so DecodeHex has no error result.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Returns -1 for anything outside the standard alphabet, including the "=" padding; DecodeBase64
// takes that as the end of the data.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The fmtp parameter `name` found as a substring (its first occurrence):
// the text after the next "=", blanks skipped, up to ";", a blank or the
// end. 0 absent, 1 with a value, -1 present without value (or without "=").
int FmtpParam(const std::string& fmtp, const char* name, std::string* value) {
    const size_t at = fmtp.find(name);
    if (at == std::string::npos) return 0;
    size_t i = at + std::strlen(name);
    while (i < fmtp.size() && (fmtp[i] == ' ' || fmtp[i] == '\t')) ++i;
    if (i >= fmtp.size() || fmtp[i] != '=') return -1;
    ++i;
    while (i < fmtp.size() && (fmtp[i] == ' ' || fmtp[i] == '\t')) ++i;
    size_t j = i;
    while (j < fmtp.size() && fmtp[j] != ';' && fmtp[j] != ' ' && fmtp[j] != '\t') ++j;
    if (j == i) return -1;
    *value = fmtp.substr(i, j - i);
    return 1;
}

// An integer parameter; false when present without a value.
bool IntParam(const std::string& fmtp, const char* name, int* out) {
    std::string v;
    const int found = FmtpParam(fmtp, name, &v);
    if (found < 0) return false;
    // An absent parameter counts as success and leaves *out alone, so a default set by the caller
    // survives.
    if (found > 0) *out = std::atoi(v.c_str());
    return true;
}

// Follows the same rule as IntParam: absent keeps *out, present without a value returns false.
bool TextParam(const std::string& fmtp, const char* name, std::string* out) {
    std::string v;
    const int found = FmtpParam(fmtp, name, &v);
    if (found < 0) return false;
    if (found > 0) *out = v;
    return true;
}

// The first of three spellings found.
bool IntParamSpelled(const std::string& fmtp, const char* const (&names)[3], int* out) {
    for (const char* name : names)
        if (fmtp.find(name) != std::string::npos) return IntParam(fmtp, name, out);
    // None of the spellings is present, which is also success with *out unchanged. When several
    // occur, the order of `names` decides, not their order in the text.
    return true;
}

}  // namespace

// Returns 0 on success and 1 on failure. The message is not cleared first: repeated single-value
// lines overwrite, while e, p, t and a lines append to what is already there. Text holding only
// line breaks, or nothing, succeeds.
int ParseSDPMessage(const char* text, SdpMessage* message) {
    if (!text || !message) return 1;
    const char* p = text;
    while (*p == '\r' || *p == '\n') ++p;
    while (*p) {
        const char kind = *p;
        // The pointer still stands on the "m", because ReadMedia expects to read that line itself.
        // Control never comes back to the session switch, so later lines belong to media entries.
        if (kind == 'm') return ReadMedia(p, message);
        if (p[1] != '=') return 1;
        p += 2;
        const std::string value = LineValue(p);
        if (value.empty()) return 1;
        switch (kind) {
            case 'v':
                message->version = value;
                break;
            case 'o':
                message->origin = value;
                break;
            case 's':
                message->sessionName = value;
                break;
            case 'i':
                message->information = value;
                break;
            case 'u':
                message->uri = value;
                break;
            case 'z':
                message->timeZone = value;
                break;
            case 'k':
                message->key = value;
                break;
            case 'e':
                message->emails.push_back(value);
                break;
            case 'p':
                message->phones.push_back(value);
                break;
            case 't':
                message->times.push_back(value);
                break;
            case 'c':
                if (!ParseConnection(value, &message->connection)) return 1;
                break;
            case 'b':
                if (!ParseBandwidth(value, &message->bandwidth)) return 1;
                break;
            case 'a': {
                SdpAttribute a;
                if (ParseAttribute(value, &a)) message->attributes.push_back(std::move(a));
                break;
            }
            default:
                // A letter without a case fails the session part, while ReadMedia stops at a
                // foreign letter and reports success.
                return 1;
        }
    }
    return 0;
}

// Searches from the back, so the last attribute of that name wins. If that one has no value the
// result is false, even when an earlier one has a value.
bool FindAttribute(const std::vector<SdpAttribute>& list, const char* name, std::string* value) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->name != name) continue;
        if (!it->hasValue) return false;
        *value = it->value;
        return true;
    }
    return false;
}

// "97 MPEG4-GENERIC/44100/2" gives payload type 97, encoding "MPEG4-GENERIC", clock rate 44100 and
// 2 channels; "96 H264/90000" gets 1 channel. The payload type is stored before the encoding is
// checked, so false may leave the map partly filled.
bool ParseRtpMap(const std::string& value, RtpMap* map) {
    const size_t blank = value.find_first_of(" \t");
    if (blank == std::string::npos || blank == 0) return false;
    // The cast is needed because isdigit is undefined for negative char values.
    for (size_t i = 0; i < blank; ++i)
        if (!std::isdigit(static_cast<unsigned char>(value[i]))) return false;
    map->payloadType = std::atoi(value.c_str());
    size_t i = value.find_first_not_of(" \t", blank);
    if (i == std::string::npos) return false;
    const std::string rest = value.substr(i);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos || slash == 0) return false;
    map->encoding = rest.substr(0, slash);
    map->clockRate = std::atoi(rest.c_str() + slash + 1);
    const size_t second = rest.find('/', slash + 1);
    map->channels = second == std::string::npos ? 1 : std::atoi(rest.c_str() + second + 1);
    if (map->channels <= 0) map->channels = 1;
    return true;
}

bool ParseH264Fmtp(const std::string& value, H264Fmtp* fmtp) {
    std::string plid;
    const int found = FmtpParam(value, "profile-level-id", &plid);
    if (found < 0) return false;
    if (found > 0) {
        // Takes six hex digits as three bytes: "42E01F" gives profile 66, constraint 224 and level
        // 31. Shorter text decodes to fewer than three bytes and leaves the three fields
        // unchanged.
        std::vector<BYTE> b = DecodeHex(plid.substr(0, 6));
        if (b.size() == 3) {
            fmtp->profile = b[0];
            fmtp->constraint = b[1];
            fmtp->level = b[2];
        }
    }
    return IntParam(value, "packetization-mode", &fmtp->packetizationMode) &&
           TextParam(value, "sprop-parameter-sets", &fmtp->spropParameterSets) &&
           TextParam(value, "mode", &fmtp->mode) && TextParam(value, "config", &fmtp->config);
}

// Returns false as soon as a parameter is present without a value; fields read before it keep
// their new values, but config is assigned only once everything has succeeded.
bool ParseAacFmtp(const std::string& value, AacFmtp* fmtp) {
    static const char* const kSize[3] = {"SizeLength", "sizeLength", "sizelength"};
    static const char* const kIndex[3] = {"IndexLength", "indexLength", "indexlength"};
    static const char* const kDelta[3] = {"IndexDeltaLength", "indexDeltaLength",
                                          "indexdeltalength"};
    std::string config;
    if (!IntParam(value, "streamtype", &fmtp->streamType) ||
        !IntParam(value, "profile-level-id", &fmtp->profileLevelId) ||
        !IntParam(value, "constantDuration", &fmtp->constantDuration) ||
        !IntParam(value, "maxdisplacement", &fmtp->maxDisplacement) ||
        !TextParam(value, "mode", &fmtp->mode) || !TextParam(value, "config", &config) ||
        !IntParamSpelled(value, kSize, &fmtp->sizeLength) ||
        !IntParamSpelled(value, kIndex, &fmtp->indexLength) ||
        !IntParamSpelled(value, kDelta, &fmtp->indexDeltaLength))
        return false;
    // An absent config decodes to an empty vector, so here the previous bytes are replaced, unlike
    // the integer fields.
    fmtp->config = DecodeHex(config);
    return true;
}

bool ParseLatmFmtp(const std::string& value, LatmFmtp* fmtp) {
    std::string config;
    if (!IntParam(value, "profile-level-id", &fmtp->profileLevelId) ||
        !IntParam(value, "cpresent", &fmtp->cpresent) ||
        !IntParam(value, "object", &fmtp->object) ||
        !IntParam(value, "SBR-enabled", &fmtp->sbrEnabled) || !TextParam(value, "config", &config))
        return false;
    // As in ParseAacFmtp, the hex text becomes bytes only after all lookups succeed, and an absent
    // config empties the field.
    fmtp->config = DecodeHex(config);
    return true;
}

void ParseAmrFmtp(const std::string& value, AmrFmtp* fmtp) {
    // Stores the number after "=", or 1 for a bare name, and leaves *out alone when the name is
    // absent. The result is true only for a bare name.
    auto flag = [&value](const char* name, int* out, bool valueCounts) {
        const size_t at = value.find(name);
        if (at == std::string::npos) return false;
        size_t i = at + std::strlen(name);
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        const bool hasEquals = i < value.size() && value[i] == '=';
        if (valueCounts) *out = hasEquals ? std::atoi(value.c_str() + i + 1) : 1;
        return !hasEquals;
    };
    flag("octet-align", &fmtp->octetAlign, true);
    if (value.find("interleaving") != std::string::npos) {
        flag("interleaving", &fmtp->interleaving, true);
        // Interleaving works only with octet-aligned payloads, so this must come after octet-align
        // is read: "octet-align=0; interleaving=30" ends with octetAlign 1 and interleaving 30.
        fmtp->octetAlign = 1;
    }
    if (flag("robust-sorting", &fmtp->robustSorting, true)) fmtp->octetAlign = 1;
    if (flag("crc", &fmtp->crc, true)) fmtp->octetAlign = 1;
}

// Two digits make one byte, high digit first, so "1210" gives 0x12 0x10. With an odd length the
// last digit is dropped.
std::vector<BYTE> DecodeHex(const std::string& text) {
    std::vector<BYTE> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<BYTE>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    return out;
}

// Collects six bits per character and emits a byte whenever eight are waiting. "Z0I=" gives 0x67
// 0x42: 25 and 52 make 1652, whose top eight of twelve bits are 0x67. Leftover bits at the end are
// discarded.
std::vector<BYTE> DecodeBase64(const std::string& text) {
    std::vector<BYTE> out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = Base64Value(c);
        if (v < 0) break;
        // Old bits shifted out at the top do no harm: acc is unsigned, and at most 14 low bits are
        // still in use.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<BYTE>(acc >> bits));
        }
    }
    return out;
}

// Text shorter than the prefix never matches, and an empty prefix matches everything.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace rtp
