/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. Each decoder reads a sequence,
 * checks it, and hands the code point to the appender for the other encoding. Malformed input
 * never stops a conversion: it becomes U+FFFD and turns the result flag false. Output is appended,
 * so text already in the caller's string stays.
 */
#include "utf.h"

#include "win32/text.h"

namespace win32::text {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}

// No check is made on cp: callers pass values up to U+10FFFF, and a surrogate value would be
// written as it is.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        // The offset leaves 20 bits, ten for each surrogate. U+1F600 gives 0xF600, whose top bits
        // 0x3D make D83D and low bits 0x200 make DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool DecodeUtf8(std::string_view in, std::u16string& out) {
    bool clean = true;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    // One unit per input byte is enough: four bytes yield at most two units, and a bad byte yields
    // one.
    out.reserve(out.size() + n);
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        // Allowed range of the second byte rules out overlong forms,
        // surrogates and values above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, cp = b & 0x0F;
            // E0 A0 80 is U+0800, the first value that needs three bytes; a lower second byte
            // would be overlong.
            if (b == 0xE0) lo = 0xA0;
            // ED 9F BF is U+D7FF, the last value before the surrogates.
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(kReplacement);
            clean = false;
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            const unsigned char c = p[j];
            if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xBF)) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            // The valid prefix read so far is replaced as one unit.
            out.push_back(kReplacement);
            clean = false;
            // The byte that broke the sequence is not consumed, so E2 82 41 gives U+FFFD and then
            // "A". j is at least i + 1, so the loop moves on.
            i = j;
            continue;
        }
        AppendUtf16(out, cp);
        i = j;
    }
    return clean;
}

bool EncodeUtf8(std::u16string_view in, std::string& out) {
    bool clean = true;
    const size_t n = in.size();
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Only this unit is replaced; the next one is examined on its own.
            c = kReplacement;
            clean = false;
        }
        AppendUtf8(out, c);
    }
    return clean;
}

}  // namespace win32::text

namespace win32 {

// The result flag is dropped, so bad input shows only as U+FFFD in the text.
std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    text::DecodeUtf8(s, out);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    text::EncodeUtf8(s, out);
    return out;
}

}  // namespace win32
