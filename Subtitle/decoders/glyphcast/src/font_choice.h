// The decoder's settings ("Avcore.ini" beside the module, read with the
// profile calls) and the font files they name in the system fonts folder.
#pragma once

#include <string>

#include "win32/types.h"

class GlyphcastSettings {
public:
    GlyphcastSettings();

    int Int(const char16_t* section, const char16_t* key, int fallback) const;
    std::u16string Text(const char16_t* section, const char16_t* key) const;

    // The first name of the key's "|" list in [Subtitle] that exists in the
    // fonts folder (true); else the folder's "Arial.ttf" (false). UTF-8.
    bool ResolveFont(const char16_t* key, std::string* path) const;
    // [SubtitleOption] BackupFontFile in the fonts folder when it exists;
    // else empty.
    std::string BackupFont() const;

private:
    std::u16string InFontsFolder(const std::u16string& name) const;
    std::u16string file_;
    std::u16string fonts_;
};
