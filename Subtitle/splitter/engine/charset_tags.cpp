// Charset tag and language number derived from a detection result.
#include "subtitle/charset_detect.h"
#include "subtitle/languages.h"
#include "subtitle/timed_data.h"

namespace {

// Maps a detected charset code to a four-character tag and a default language through one table
// indexed by the code. Both lookups accept 0 to 23 and return 0 for any other code.
struct CodeInfo {
    char tag[5];
    uint32_t language;
};

// The position is the charset code, so entries must not be reordered: code 3 gives ucjp and
// Japanese. Short tags are padded with spaces, because all four characters go into the packed tag.
constexpr CodeInfo kCodes[24] = {
    {"asci", LANG_ENGLISH},    {"big5", LANG_CHINESE_TRAD}, {"1252", LANG_WESTERN},
    {"ucjp", LANG_JAPANESE},   {"uckr", LANG_KOREAN},       {"uctw", LANG_CHINESE_TRAD},
    {"2312", LANG_CHINESE_GB}, {"8030", LANG_CHINESE_GB},   {"hz  ", LANG_CHINESE_GB},
    {"22cn", LANG_CHINESE_GB}, {"22jp", LANG_JAPANESE},     {"22kr", LANG_KOREAN},
    {"sjis", LANG_JAPANESE},   {"utf8", LANG_ENGLISH},      {"utbe", LANG_ENGLISH},
    {"ut16", LANG_ENGLISH},    {"u32b", LANG_ENGLISH},      {"ut32", LANG_ENGLISH},
    {"koi8", LANG_RUSSIAN},    {"1251", LANG_RUSSIAN},      {"8592", LANG_CENTRAL_EU},
    {"1250", LANG_CENTRAL_EU}, {"1253", LANG_GREEK},        {"8597", LANG_GREEK},
};

}  // namespace

uint32_t CharsetTagForCode(int code) {
    if (code < 0 || code >= 24) return 0;
    const char* t = kCodes[code].tag;
    return MakeCharsetTag(t[0], t[1], t[2], t[3]);
}

uint32_t LanguageForCode(int code) { return code < 0 || code >= 24 ? 0 : kCodes[code].language; }
