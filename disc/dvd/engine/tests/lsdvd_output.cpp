/*
 * Reads lsdvd's Python-literal text into a tree of PyValue by recursive descent. One Reader moves
 * a single position through the string; Value picks dictionary, list, quoted string or bare word
 * from the next character and calls itself for nested values. An unclosed quote or a missing value
 * clears ok, which ends the open loops, and ParseLsdvd then returns an empty value.
 */
#include "lsdvd_output.h"

#include <cctype>

namespace {

struct Reader {
    const std::string& s;
    size_t at = 0;
    bool ok = true;

    void Skip() {
        // Commas count as blanks, so a trailing comma before a closing bracket is accepted.
        while (at < s.size() && (std::isspace(static_cast<unsigned char>(s[at])) || s[at] == ','))
            ++at;
    }
    std::string Quoted() {
        char quote = s[at++];
        size_t end = s.find(quote, at);
        if (end == std::string::npos) {
            ok = false;
            at = s.size();
            return {};
        }
        std::string text = s.substr(at, end - at);
        at = end + 1;
        return text;
    }
    PyValue Value() {
        PyValue v;
        Skip();
        if (at >= s.size()) {
            ok = false;
        } else if (s[at] == '{') {
            ++at;
            for (Skip(); ok && at < s.size() && s[at] != '}'; Skip()) {
                std::string key = Quoted();
                Skip();
                if (at < s.size() && s[at] == ':') ++at;
                v.dict[key] = Value();
            }
            ++at;
        } else if (s[at] == '[') {
            ++at;
            for (Skip(); ok && at < s.size() && s[at] != ']'; Skip()) v.list.push_back(Value());
            ++at;
        } else if (s[at] == '\'' || s[at] == '"') {
            v.scalar = Quoted();
        } else {
            size_t from = at;
            while (at < s.size() && !std::isspace(static_cast<unsigned char>(s[at])) &&
                   s[at] != ',' && s[at] != '}' && s[at] != ']')
                ++at;
            v.scalar = s.substr(from, at - from);
        }
        return v;
    }
};

}  // namespace

const PyValue& PyValue::operator[](const std::string& key) const {
    // A missing key gives this shared empty value, so lookups can be chained; Number and Int throw
    // on it.
    static const PyValue none;
    auto found = dict.find(key);
    return found == dict.end() ? none : found->second;
}

PyValue ParseLsdvd(const std::string& text) {
    size_t start = text.find("lsdvd = ");
    if (start == std::string::npos) return {};
    // 8 is the length of "lsdvd = ".
    Reader r{text, start + 8};
    PyValue v = r.Value();
    return r.ok ? v : PyValue{};
}
