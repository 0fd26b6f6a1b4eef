// Charset detection of subtitle text: result codes, the detector interface
// and the proxy that runs the byte-order-mark, multi-byte and 7-bit detectors.
#pragma once

#include <cstdint>

enum CharsetCode : int {
    CHARSET_ASCII = 0,
    CHARSET_BIG5 = 1,
    CHARSET_CP1252 = 2,
    CHARSET_EUCJP = 3,
    CHARSET_EUCKR = 4,
    CHARSET_EUCTW = 5,
    CHARSET_GB2312 = 6,
    CHARSET_GB18030 = 7,
    CHARSET_HZ = 8,
    CHARSET_ISO2022CN = 9,
    CHARSET_ISO2022JP = 10,
    CHARSET_ISO2022KR = 11,
    CHARSET_SJIS = 12,
    CHARSET_UTF8 = 13,
    CHARSET_UTF16BE = 14,
    CHARSET_UTF16LE = 15,
    CHARSET_UTF32BE = 16,
    CHARSET_UTF32LE = 17,
    CHARSET_KOI8R = 18,
    CHARSET_CP1251 = 19,
    CHARSET_ISO8859_2 = 20,
    CHARSET_CP1250 = 21,
    CHARSET_CP1253 = 22,
    CHARSET_ISO8859_7 = 23,
    CHARSET_NONE = 24
};

constexpr int DETECT_HINT_MARKUP = 5;
constexpr int DETECT_OPTION_FALLBACK = 6536;
constexpr uint32_t kDetectSampleMax = 8192;

// The name reported for a code ("UNKNOWN" for 22 to 24 and out of range).
const char* CharsetCodeName(int code);

// What the detector calls answer.
enum DetectStatus : int {
    DETECT_OK = 0,
    DETECT_NO_ANSWER = 1,     // the code is CHARSET_NONE
    DETECT_BAD_ARGUMENT = 2,  // or an empty file
    DETECT_UNSUPPORTED = 3,   // an unknown option, or no candidate left
    DETECT_NO_MEMORY = 4,
    DETECT_UNAVAILABLE = 5,  // the file cannot be read, or no detector is there
};

class ICodepageDetector {
public:
    virtual ~ICodepageDetector() = default;
    // DETECT_OK, DETECT_NO_ANSWER or DETECT_BAD_ARGUMENT.
    virtual DetectStatus Detect(int hint, const uint8_t* sample, int32_t length, int* code) = 0;
    virtual DetectStatus GetCharsetName(const char* fileName, char* name, int32_t size) = 0;
    // DETECT_OK, DETECT_BAD_ARGUMENT, DETECT_NO_MEMORY or DETECT_UNAVAILABLE.
    virtual DetectStatus DetectFile(const char* fileName, int* code) = 0;
    virtual DetectStatus SetOption(int option, int value) = 0;
};

// A detector proxy of the caller's own: every holder gets its own proxy with
// its own detection state, so detections in two players never share state.
// Null when it cannot be created. Release with delete.
ICodepageDetector* GetCodepageDetector(int optionValue);
