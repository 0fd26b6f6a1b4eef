/*
 * Answers option lookups by scanning the ini text anew for each key. Load reads the whole file,
 * the constructor notes where the section starts, and Int and Text convert what ValueOf finds. A
 * key that is not there gives nullopt, which leaves the default to the caller.
 */
#include "settings.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "win32/module.h"

namespace {
constexpr size_t kMaxLine = 255;
constexpr size_t kMaxText = 127;
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

// Passes its own address to find the module that contains this code, not the host program; falls
// back to the current directory.
std::string ModuleFolder() {
    char buffer[4096];
    if (!win32::ModuleFolderOf(reinterpret_cast<const void*>(&ModuleFolder), buffer, sizeof buffer))
        return ".";
    return buffer;
}

SubtitleOptions SubtitleOptions::Load() {
    std::ifstream in(ModuleFolder() + "/Avcore.ini", std::ios::binary);
    return SubtitleOptions(std::string(std::istreambuf_iterator<char>(in), {}));
}

SubtitleOptions::SubtitleOptions(std::string text) : text_(std::move(text)) {
    section_ = text_.find("[SubtitleOption]");
}

// The value part of the first line from the section on that starts with the
// key; null when there is none.
const char* SubtitleOptions::ValueOf(const char* key, std::string* line) const {
    if (section_ == std::string::npos) return nullptr;
    const size_t keyLength = std::strlen(key);
    size_t at = section_;
    while (at < text_.size()) {
        size_t end = text_.find('\n', at);
        if (end == std::string::npos) end = text_.size();
        *line = text_.substr(at, std::min(end - at, kMaxLine));
        at = end + 1;
        if (line->compare(0, keyLength, key) != 0) continue;
        // A longer key with the same beginning is no match: for "AutoWrap", the line "AutoWrapX=1"
        // has neither blank nor "=" next, and the scan goes on.
        size_t i = keyLength;
        while (i < line->size() && IsBlank((*line)[i])) ++i;
        // The result points into *line, so the caller's string must outlive it.
        if (i < line->size() && (*line)[i] == '=') return line->c_str() + i + 1;
    }
    return nullptr;
}

// A key present without digits gives 0, not nullopt.
std::optional<int> SubtitleOptions::Int(const char* key) const {
    std::string line;
    const char* v = ValueOf(key, &line);
    if (!v) return std::nullopt;
    while (IsBlank(*v)) ++v;
    const bool negative = *v == '-';
    if (negative) ++v;
    // Stops adding digits once INT32_MAX is reached, so the 64-bit value cannot overflow:
    // "99999999999" stops at 9999999999 and is then cut to 2147483647.
    int64_t value = 0;
    while (*v >= '0' && *v <= '9' && value < INT32_MAX) value = value * 10 + (*v++ - '0');
    if (value > INT32_MAX) value = INT32_MAX;
    return int(negative ? -value : value);
}

std::optional<std::string> SubtitleOptions::Text(const char* key) const {
    std::string line;
    const char* v = ValueOf(key, &line);
    if (!v) return std::nullopt;
    // The file is read in binary mode, so a line with a Windows ending still has its '\r' here.
    std::string s(v);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    if (s.size() > kMaxText) s.resize(kMaxText);
    return s;
}
