#include "precise_seek_setting.h"

#include <cctype>
#include <fstream>
#include <iterator>

namespace {

constexpr size_t kLineLimit = 255;

// An optional '-', then digits up to the first other character; none gives 0.
int ReadInteger(const std::string& s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = i < s.size() && s[i] == '-';
    if (negative) ++i;
    long long value = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
        value = value < 1000000000LL ? value * 10 + (s[i] - '0') : value;
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

bool PreciseSeekFromText(const std::string& text) {
    const std::string section = "[MXFSplitter]";
    size_t pos = text.find(section);
    if (pos == std::string::npos) return true;
    pos += section.size();
    const size_t end = text.find('[', pos);
    const std::string body =
        text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    const std::string key = "PreciseSeek";
    for (size_t start = 0; start < body.size();) {
        size_t nl = body.find('\n', start);
        std::string line =
            body.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? body.size() : nl + 1;
        if (line.size() > kLineLimit) line.resize(kLineLimit);
        if (line.size() < key.size() || line.compare(0, key.size(), key) != 0) continue;
        size_t i = key.size();
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != '=') continue;
        return ReadInteger(line, i + 1) != 0;
    }
    return true;
}

bool PreciseSeekFromFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return PreciseSeekFromText(text);
}
