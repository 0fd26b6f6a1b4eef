// Session descriptions: the message record, its line reader, and the
// rtpmap and fmtp records of the payloads the tracks carry.
#pragma once

#include <string>
#include <vector>

#include "com/com.h"

namespace rtp {

struct SdpConnection {
    std::string networkType;
    std::string addressType;
    std::string address;  // up to "/"
    std::string suffix;   // after "/" (TTL or count)
    bool present = false;
};

struct SdpBandwidth {
    std::string modifier;
    double value = 0;  // AS: value x 1024; RR, RS: the value
    bool present = false;
};

struct SdpAttribute {
    std::string name;
    std::string value;
    bool hasValue = false;
};

struct SdpMedia {
    std::string media;  // "video", "audio", ...
    int port = 0;
    int portCount = 0;
    std::string protocol;
    std::vector<std::string> formats;
    std::string information;
    SdpConnection connection;
    SdpBandwidth bandwidth;
    std::string key;
    std::vector<SdpAttribute> attributes;
};

struct SdpMessage {
    std::string version, origin, sessionName, information, uri, timeZone, key;
    std::vector<std::string> emails, phones, times;
    SdpConnection connection;
    SdpBandwidth bandwidth;
    std::vector<SdpAttribute> attributes;
    std::vector<SdpMedia> media;
};

// 0 success, 1 failure (a session-level line of an unknown kind included).
int ParseSDPMessage(const char* text, SdpMessage* message);

// The value of the last attribute with exactly that name; false when there
// is none or that last one has no value.
bool FindAttribute(const std::vector<SdpAttribute>& list, const char* name, std::string* value);

struct RtpMap {
    int payloadType = 0;
    std::string encoding;
    int clockRate = 0;
    int channels = 1;
};
bool ParseRtpMap(const std::string& value, RtpMap* map);

struct H264Fmtp {
    BYTE profile = 0, constraint = 0, level = 0;
    int packetizationMode = 0;
    std::string spropParameterSets, mode, config;
};
bool ParseH264Fmtp(const std::string& value, H264Fmtp* fmtp);

struct AacFmtp {
    int streamType = -1;
    int profileLevelId = 0;
    std::string mode;
    std::vector<BYTE> config;
    int sizeLength = -1, indexLength = -1, indexDeltaLength = -1;
    int constantDuration = -1, maxDisplacement = -1;
};
bool ParseAacFmtp(const std::string& value, AacFmtp* fmtp);

struct LatmFmtp {
    int profileLevelId = -1, cpresent = -1, object = -1, sbrEnabled = -1;
    std::vector<BYTE> config;  // StreamMuxConfig
};
bool ParseLatmFmtp(const std::string& value, LatmFmtp* fmtp);

struct AmrFmtp {
    int octetAlign = 0, interleaving = 0, robustSorting = 0, crc = 0;
};
void ParseAmrFmtp(const std::string& value, AmrFmtp* fmtp);

// Text length / 2 bytes; a character outside the hex digits counts as 0.
std::vector<BYTE> DecodeHex(const std::string& text);
// RFC 4648; "=" or a foreign character ends the input.
std::vector<BYTE> DecodeBase64(const std::string& text);

// Case-insensitive prefix test, as encoding names and schemes are compared.
bool StartsWithNoCase(const std::string& text, const char* prefix);

}  // namespace rtp
