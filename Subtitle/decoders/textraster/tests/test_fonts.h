// The fonts the rasteriser tests draw with (fonts-dejavu-core, fonts-wqy-microhei).
#pragma once

#include <string>

#include "win32/text.h"

inline const char* kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kCjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

inline std::u16string U16(const char* utf8) { return win32::Utf8ToUtf16(utf8); }
