/*
 * Turns one subtitle packet into the bytes of a zero-terminated UTF-16LE text. SubtitleTextSample
 * first strips the codec's own framing, then FromUtf8 decodes the rest and Normalise settles line
 * ends and removes ASS markup. The helpers keep no state, and an unsupported codec or a packet
 * without text gives an empty result.
 */
#include "subtitle_text.h"

#include <string>

namespace outside_splitters {

namespace {

constexpr int kAssTextField = 8;  // ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text

// UTF-8 to UTF-16 code units; a malformed sequence gives U+FFFD.
std::u16string FromUtf8(const uint8_t* p, size_t n) {
    std::u16string out;
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        // The lead byte tells how many bytes follow: E2 80 94 has 2 and gives U+2014. A stray
        // continuation byte gives -1 and is malformed.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        uint32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        // The bytes left include the lead byte, so the comparison is strict; it keeps the loop
        // below from reading past the end.
        bool ok = extra >= 0 && static_cast<size_t>(extra) < n - i;
        for (int k = 1; ok && k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (ok && (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(u'\uFFFD');
            // Only one byte is skipped, so decoding can pick up again at a good character inside
            // the broken sequence.
            ++i;
            continue;
        }
        i += 1 + static_cast<size_t>(extra);
        if (c >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed: U+1F600 becomes D83D DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Line ends (LF, CR LF, lone CR, and ASS's \N and \n) become CR LF; ASS
// override blocks {...} go; trailing line ends go.
std::u16string Normalise(const std::u16string& in, bool ass) {
    std::u16string out;
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t c = in[i];
        if (ass && c == u'{') {
            const size_t close = in.find(u'}', i);
            // A brace that is never closed is kept as ordinary text.
            if (close != std::u16string::npos) {
                i = close;
                continue;
            }
        }
        const bool assBreak =
            ass && c == u'\\' && i + 1 < in.size() && (in[i + 1] == u'N' || in[i + 1] == u'n');
        if (c == u'\r' || c == u'\n' || assBreak) {
            // Steps over the second character of a pair, so CR LF gives one line end and not two.
            if (c == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n') ++i;
            if (assBreak) ++i;
            out += u"\r\n";
            continue;
        }
        if (c == 0) break;
        out.push_back(c);
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, u"\r\n") == 0)
        out.resize(out.size() - 2);
    return out;
}

}  // namespace

bool IsTextSubtitle(AVCodecID codec) {
    switch (codec) {
        case AV_CODEC_ID_SUBRIP:
        case AV_CODEC_ID_TEXT:
        case AV_CODEC_ID_ASS:
        case AV_CODEC_ID_SSA:
        case AV_CODEC_ID_MOV_TEXT:
        case AV_CODEC_ID_WEBVTT:
            return true;
        default:
            return false;
    }
}

std::vector<uint8_t> SubtitleTextSample(AVCodecID codec, const uint8_t* data, size_t size) {
    if (!data || !IsTextSubtitle(codec)) return {};
    const bool ass = codec == AV_CODEC_ID_ASS || codec == AV_CODEC_ID_SSA;
    if (codec == AV_CODEC_ID_MOV_TEXT) {
        if (size < 2) return {};
        const size_t length = (static_cast<size_t>(data[0]) << 8) | data[1];
        // The stated length is held to the bytes present, and data after the string is left out.
        size = length < size - 2 ? length : size - 2;
        data += 2;
    } else if (ass) {
        // The text is the last field: the commas before it are counted, not parsed.
        int commas = 0;
        size_t at = 0;
        while (at < size && commas < kAssTextField)
            if (data[at++] == ',') ++commas;
        // Commas in the text itself survive: "0,0,Default,,0,0,0,,Hi, you" gives "Hi, you". An
        // event with fewer than eight commas has no text field.
        if (commas < kAssTextField) return {};
        data += at;
        size -= at;
    }
    const std::u16string text = Normalise(FromUtf8(data, size), ass);
    if (text.empty()) return {};
    std::vector<uint8_t> out;
    out.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

}  // namespace outside_splitters
