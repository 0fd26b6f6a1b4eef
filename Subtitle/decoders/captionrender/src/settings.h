// [SubtitleOption] of "Avcore.ini" beside the module, read line by line the
// way the decoder always has: the key at a line's start, blanks, "=".
#pragma once

#include <optional>
#include <string>

class SubtitleOptions {
public:
    // Reads <folder of this module>/Avcore.ini; a missing file has no keys.
    static SubtitleOptions Load();
    // From the file's bytes (for tests).
    explicit SubtitleOptions(std::string text);

    std::optional<int> Int(const char* key) const;
    std::optional<std::string> Text(const char* key) const;

private:
    const char* ValueOf(const char* key, std::string* line) const;
    std::string text_;
    size_t section_ = std::string::npos;
};

// The folder of this module, no trailing '/'.
std::string ModuleFolder();
