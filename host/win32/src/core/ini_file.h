// An INI file as lines, so that a write keeps comments, order and encoding.
#pragma once

#include <string>
#include <vector>

namespace win32::detail {

struct IniLine {
    enum Kind { Other, Section, Key } kind = Other;
    std::string raw;    // the line as read (UTF-8, no line end)
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed, outer quotes kept
};

struct IniFile {
    std::vector<IniLine> lines;
    enum Encoding { Utf8, Utf8Bom, Utf16Le } encoding = Utf8;
    std::string eol = "\r\n";

    // Index of the first section header with this name, or -1.
    int FindSection(const std::string& name) const;
    // One past the section's last line (the next header or the end).
    size_t SectionEnd(int header) const;
    // Index of the first key of the section with this name, or -1.
    int FindKey(int header, const std::string& key) const;
};

IniLine ParseIniLine(const std::string& raw);
IniFile ParseIni(const std::string& bytes);
std::string SerializeIni(const IniFile& ini);
// A value as answered: trimmed, one pair of matching outer quotes removed.
std::string IniValue(const std::string& value);

// Reads the file (a missing file is empty); false when it exists but cannot be read.
bool LoadIni(const std::string& native, IniFile& ini);
// Writes the file through a temporary file and a rename.
bool SaveIni(const std::string& native, const IniFile& ini);

}  // namespace win32::detail
