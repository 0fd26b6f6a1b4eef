// The check-bytes matcher of the stream sources.
#include "dshow_check_bytes/check_bytes.h"

#include <string>
#include <vector>

namespace checkbytes {

namespace {

// Past this a count can never be satisfied by the digits of a registry text.
constexpr ULONGLONG kCountLimit = 0x10000000;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Cursor {
public:
    explicit Cursor(const char* text) : p_(text) {}
    bool AtEnd() const { return *p_ == 0; }
    bool Comma() {
        if (*p_ != ',') return false;
        ++p_;
        return true;
    }
    void SkipSpaces() {
        while (*p_ == ' ') ++p_;
    }
    // A decimal number, saturated so that huge values stay huge without overflow.
    bool Decimal(LONGLONG* value) {
        SkipSpaces();
        const bool negative = *p_ == '-';
        if (negative || *p_ == '+') ++p_;
        if (*p_ < '0' || *p_ > '9') return false;
        ULONGLONG v = 0;
        for (; *p_ >= '0' && *p_ <= '9'; ++p_)
            if (v < kCountLimit * 16) v = v * 10 + static_cast<ULONGLONG>(*p_ - '0');
        *value = negative ? -static_cast<LONGLONG>(v) : static_cast<LONGLONG>(v);
        SkipSpaces();
        return true;
    }
    std::string HexDigits() {
        SkipSpaces();
        const char* start = p_;
        while (HexValue(*p_) >= 0) ++p_;
        std::string digits(start, p_);
        // Whatever else precedes the next comma is not part of the field.
        while (*p_ && *p_ != ',') ++p_;
        return digits;
    }

private:
    const char* p_;
};

BYTE ByteAt(const std::string& hex, size_t i) {
    return static_cast<BYTE>((HexValue(hex[2 * i]) << 4) | HexValue(hex[2 * i + 1]));
}

bool QuadrupleMatches(LONGLONG offset, LONGLONG cb, const std::string& mask, const std::string& val,
                      ByteSource* file) {
    if (cb < 0) return false;
    const ULONGLONG count = static_cast<ULONGLONG>(cb);
    // The value bounds the count before anything is allocated or read.
    if (val.size() / 2 < count) return false;
    std::vector<BYTE> bytes(count + 1);
    // Even an empty comparison needs the file.
    if (!file->Read(offset, static_cast<DWORD>(count), bytes.data())) return false;
    const bool fullMask = mask.size() / 2 < count;
    for (size_t i = 0; i < count; ++i) {
        const BYTE m = fullMask ? 0xFF : ByteAt(mask, i);
        if ((bytes[i] & m) != ByteAt(val, i)) return false;
    }
    return true;
}

}  // namespace

bool MatchCheckBytes(const char* text, ByteSource* file) {
    if (!text || !file) return false;
    Cursor c(text);
    for (;;) {
        LONGLONG offset = 0, cb = 0;
        if (!c.Decimal(&offset) || !c.Comma() || !c.Decimal(&cb) || !c.Comma()) return false;
        const std::string mask = c.HexDigits();
        if (!c.Comma()) return false;
        const std::string val = c.HexDigits();
        if (QuadrupleMatches(offset, cb, mask, val, file)) return true;
        if (!c.Comma()) return false;
    }
}

}  // namespace checkbytes
