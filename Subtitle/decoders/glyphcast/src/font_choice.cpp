/*
 * Reads settings from an ini file in the loaded module's own folder and turns the font names found
 * there into paths. The constructor fixes the file's path and the fonts folder once, and the const
 * lookups build on both. A font lookup reads its setting through Text, joins each name to the
 * fonts folder and tests it with Exists.
 */
#include "font_choice.h"

#include <vector>

#include "win32/file.h"
#include "win32/folders.h"
#include "win32/module.h"
#include "win32/profile.h"
#include "win32/text.h"

namespace {
constexpr DWORD kValueChars = 1024;

bool Exists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
}  // namespace

GlyphcastSettings::GlyphcastSettings() {
    char folder[4096];
    // The address of a function in this module tells which module to locate; if that fails, the
    // current directory is used.
    if (!win32::ModuleFolderOf(reinterpret_cast<const void*>(&Exists), folder, sizeof folder))
        folder[0] = '.', folder[1] = 0;
    file_ = win32::Utf8ToUtf16(std::string(folder) + "/Avcore.ini");
    WCHAR fonts[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_FONTS | CSIDL_FLAG_CREATE, nullptr, 0, fonts) == 0)
        fonts_ = fonts;
}

int GlyphcastSettings::Int(const char16_t* section, const char16_t* key, int fallback) const {
    return int(GetPrivateProfileIntW(section, key, fallback, file_.c_str()));
}

std::u16string GlyphcastSettings::Text(const char16_t* section, const char16_t* key) const {
    std::vector<WCHAR> value(kValueChars, 0);
    const DWORD n =
        GetPrivateProfileStringW(section, key, u"", value.data(), kValueChars, file_.c_str());
    return std::u16string(value.data(), n < kValueChars ? n : 0);
}

std::u16string GlyphcastSettings::InFontsFolder(const std::u16string& name) const {
    return fonts_ + u"/" + name;
}

bool GlyphcastSettings::ResolveFont(const char16_t* key, std::string* path) const {
    // A null key and an empty value both skip the loop and end at the fallback.
    const std::u16string list = key ? Text(u"Subtitle", key) : std::u16string();
    size_t at = 0;
    // With "a.ttf|b.ttf" (11 units) at goes 0, 6, 12, and 12 ends the loop.
    while (at <= list.size() && !list.empty()) {
        size_t bar = list.find(u'|', at);
        if (bar == std::u16string::npos) bar = list.size();
        const std::u16string name = list.substr(at, bar - at);
        // An empty name, as in "a||b", would otherwise match the fonts folder itself.
        if (!name.empty() && Exists(InFontsFolder(name))) {
            *path = win32::Utf16ToUtf8(InFontsFolder(name));
            return true;
        }
        at = bar + 1;
    }
    *path = win32::Utf16ToUtf8(InFontsFolder(u"Arial.ttf"));
    return false;
}

std::string GlyphcastSettings::BackupFont() const {
    const std::u16string name = Text(u"SubtitleOption", u"BackupFontFile");
    if (name.empty() || !Exists(InFontsFolder(name))) return std::string();
    return win32::Utf16ToUtf8(InFontsFolder(name));
}
