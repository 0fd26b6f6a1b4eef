// Language numbers shared by the subtitle engine and its parsers.
#pragma once

#include <cstdint>

// The values are neither consecutive nor sorted, so they cannot index a table or bound a loop. A
// new language needs an explicit number that no other entry uses.
enum SubtitleLanguage : uint32_t {
    LANG_ENGLISH = 5575,
    LANG_CHINESE_GB = 3347,
    LANG_CHINESE_TRAD = 3348,
    LANG_CHINESE = 26895,
    LANG_JAPANESE = 10766,
    LANG_KOREAN = 11762,
    LANG_WESTERN = 14988,
    LANG_RUSSIAN = 18955,
    LANG_CENTRAL_EU = 19496,
    LANG_GREEK = 23729,
    LANG_SPANISH = 19969,
    LANG_ITALIAN = 9857,
    LANG_PORTUGUESE = 31369,
    LANG_DUTCH = 19072,
    LANG_CZECH = 6704,
    LANG_HUNGARIAN = 5288,
    LANG_ROMANIAN = 9377,
    LANG_POLISH = 15419,
    LANG_FRENCH = 6725,
    LANG_GERMAN = 7346
};
