/*
 * Loads the whole map file into memory, cuts it at each LF and turns the lines that parse into
 * entries. ReadCodecMapFile gathers them in a list of its own and appends that to the caller's in
 * one insert. ParseCodecMapLine finds the first colon and the dashes before it, then gives each
 * field's bounds to ReadHex or ReadDecimal, which stop at those bounds because the text is not
 * split into separate strings. Lines that do not parse are skipped without a report.
 */
#include "avbinding/codec_map_file.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

namespace avcore {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unsigned hexadecimal after optional blanks, ending at the first non-digit
// or at the end of the field.
uint64_t ReadHex(const char* p, const char* end) {
    while (p < end && IsBlank(*p)) ++p;
    uint64_t value = 0;
    // A field without digits gives 0; beyond 16 digits the oldest ones shift out at the top.
    for (; p < end && HexValue(*p) >= 0; ++p)
        value = (value << 4) | static_cast<uint64_t>(HexValue(*p));
    return value;
}

// Signed decimal after optional blanks, ending at the first non-digit.
INT32 ReadDecimal(const char* p, const char* end) {
    while (p < end && IsBlank(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // The limit is one above INT32's maximum so that a minus sign can still reach its minimum:
        // "-9999999999" ends as -2147483648, while "9999999999" is cut to 2147483647 below.
        if (value > 0x80000000LL) value = 0x80000000LL;  // clamp, no overflow
    }
    if (negative) value = -value;
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    return static_cast<INT32>(value);
}
}  // namespace

bool ParseCodecMapLine(const char* line, size_t length, CodecMapEntry* entry) {
    const char* end = line + length;
    const char* colon = nullptr;
    for (const char* p = line; p < end; ++p)
        if (*p == ':') {
            colon = p;
            break;
        }
    if (!colon) return false;
    const char* starts[5] = {line};
    int groups = 1;
    // Dashes after the fourth stay inside the last field, where ReadHex ends at them.
    for (const char* p = line; p < colon && groups < 5; ++p)
        if (*p == '-') starts[groups++] = p + 1;
    if (groups < 5) return false;
    auto fieldEnd = [&](int i) { return i + 1 < 5 ? starts[i + 1] - 1 : colon; };

    entry->subtype.Data1 = static_cast<DWORD>(ReadHex(starts[0], fieldEnd(0)));
    entry->subtype.Data2 = static_cast<WORD>(ReadHex(starts[1], fieldEnd(1)));
    entry->subtype.Data3 = static_cast<WORD>(ReadHex(starts[2], fieldEnd(2)));
    // The last two groups read as one 16-digit number give the eight bytes.
    uint64_t tail = (ReadHex(starts[3], fieldEnd(3)) << 48) | ReadHex(starts[4], fieldEnd(4));
    // Highest byte first, whatever the machine's byte order: a fourth group of "8000" gives
    // Data4[0] = 0x80 and Data4[1] = 0.
    for (int i = 0; i < 8; ++i) entry->subtype.Data4[i] = static_cast<BYTE>(tail >> (56 - 8 * i));
    entry->codec = ReadDecimal(colon + 1, end);
    return true;
}

INT32 ReadCodecMapFile(const char* path, std::vector<CodecMapEntry>* entries) {
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return -1;
    std::string text;
    char chunk[4096];
    size_t got;
    try {
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return 0;  // a shortage leaves the list as it was
    }
    std::fclose(file);

    std::vector<CodecMapEntry> read;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t next = lf == std::string::npos ? text.size() : lf + 1;
        size_t length = (lf == std::string::npos ? text.size() : lf) - pos;
        // A last line without LF keeps its CR, which does no harm: ReadDecimal ends at it.
        if (lf != std::string::npos && length > 0 && text[pos + length - 1] == '\r') --length;
        CodecMapEntry entry;
        if (length > 0 && ParseCodecMapLine(text.data() + pos, length, &entry)) {
            try {
                read.push_back(entry);
            } catch (const std::bad_alloc&) {
                return 0;
            }
        }
        pos = next;
    }
    try {
        entries->insert(entries->end(), read.begin(), read.end());
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

}  // namespace avcore
