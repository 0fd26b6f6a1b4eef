// The parser base: whole-file reading, lines, trimming, tracks and the
// shared block loop.
#include <new>

#include "subtitle/parser.h"
#include "subtitle/sys_layer.h"
#include "subtitle/timed_text.h"

namespace {

// Subtitle files are small; anything near 2 GiB is refused rather than read.
constexpr LONG kMaxFileSize = 0x10000000;

// The terminating zero is not blank, and that is what stops the forward scans in Trim and
// TrimBlankLines at the end of the text.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads up to size bytes; a file that shrinks while read yields what was there.
int32_t ReadAll(SysFile* f, char* buffer, int32_t size) {
    // A read may deliver less than was asked, so it is repeated until size is reached. Zero or a
    // negative result ends the loop, and the caller gets the count so far.
    int32_t got = 0;
    while (got < size) {
        const LONG n = SysFileRead(f, buffer + got, size - got);
        if (n <= 0) break;
        got += n;
    }
    return got;
}

}  // namespace

namespace {

// Encodings whose bytes mean nothing outside their shift state (7-bit ISO-2022
// and HZ) or whose units are wider than a byte (UTF-32): the whole file is
// converted before any line or tag is looked at.
bool ConvertedWhole(uint32_t tag) {
    return tag == MakeCharsetTag('u', 't', '3', '2') || tag == MakeCharsetTag('u', '3', '2', 'b') ||
           tag == MakeCharsetTag('2', '2', 'j', 'p') || tag == MakeCharsetTag('2', '2', 'k', 'r') ||
           tag == MakeCharsetTag('2', '2', 'c', 'n') || tag == MakeCharsetTag('h', 'z', ' ', ' ');
}

}  // namespace

// UTF-8 of count units (a new zero-terminated buffer), null without memory.
char* VirtualTimedTextParser::UnitsToUtf8(const uint16_t* units, int32_t count, int32_t* length) {
    // A unit needs at most three bytes, and a surrogate pair takes four for two units. Two units
    // of three bytes give outSize 7, room for six bytes and the zero.
    const uint32_t outSize = uint32_t(count) * 3 + 1;
    char* out = static_cast<char*>(SysMalloc(outSize));
    if (!out) return nullptr;
    SysMemset(out, 0, outSize);
    *length = int32_t(Utf16ToUtf8(units, out, outSize));
    return out;
}

// On 0 the caller owns *buffer, a zero-terminated block to be released with SysFree. Missing
// arguments or no bound file give 2, a file that cannot be opened 3, a refused size or lack of
// memory 4. The charset tag picks the path and is changed to UTF-8 once the text has been
// converted.
int VirtualTimedTextParser::ReadWholeFile(const char* name, char** buffer, int32_t* length) {
    if (!name || !buffer || !length || !file_ || !file_->GetCommonData()) return 2;
    CCommonData* common = file_->GetCommonData();
    SysFile* f = SysFileOpen(name, SYS_OPEN_READ);
    if (!f) return 3;
    const LONG size = SysFileGetSize(f);
    // The limit also keeps size + 1 and the later byte counts well inside 32 bits.
    if (size < 0 || size > kMaxFileSize) {
        SysFileClose(f);
        return 4;
    }
    const bool utf16 = common->charsetTag == kTagUtf16 || common->charsetTag == kTagUtf16Be;
    if (!utf16) {
        char* data = static_cast<char*>(SysMalloc(size_t(size) + 1));
        if (!data) {
            SysFileClose(f);
            return 4;
        }
        const int32_t got = ReadAll(f, data, size);
        // The zero goes after the bytes really read, which may be fewer than size.
        data[got] = '\0';
        SysFileClose(f);
        *buffer = data;
        *length = got;
        return ConvertedWhole(common->charsetTag) ? ConvertWhole(buffer, length) : 0;
    }
    // An odd last byte cannot form a unit and is dropped: 7 bytes are read as 6.
    const int32_t even = size & ~1;
    auto* units = static_cast<uint8_t*>(SysMalloc(size_t(even) + 2));
    if (!units) {
        SysFileClose(f);
        return 4;
    }
    SysMemset(units, 0, size_t(even) + 2);
    // A short read can stop in the middle of a unit, so the count is made even again.
    const int32_t got = ReadAll(f, reinterpret_cast<char*>(units), even) & ~1;
    SysFileClose(f);
    units[got] = units[got + 1] = 0;
    // From here on both byte orders are low byte first, which the loop below depends on.
    if (common->charsetTag == kTagUtf16Be) SwapBytes16(units, uint32_t(got / 2));
    // Copy the units into an aligned array before reading them as 16-bit values.
    auto* aligned = static_cast<uint16_t*>(SysMalloc(size_t(got / 2 + 1) * 2));
    if (!aligned) {
        SysFree(units);
        return 4;
    }
    for (int32_t i = 0; i < got / 2; ++i)
        aligned[i] = uint16_t(units[2 * i] | (units[2 * i + 1] << 8));
    aligned[got / 2] = 0;
    SysFree(units);
    // A byte order mark is converted like any other unit, U+FEFF becoming EF BB BF, so
    // GetBomLength finds it as a three-byte mark.
    char* out = UnitsToUtf8(aligned, got / 2, length);
    SysFree(aligned);
    if (!out) return 4;
    // Code that reads the tag later must see the encoding of the buffer, not that of the file.
    common->charsetTag = kTagUtf8;
    *buffer = out;
    return 0;
}

// The file's bytes in its code page to UTF-8, the charset tag then "utf8" as
// for UTF-16 files; bytes the code page cannot convert are kept as read.
int VirtualTimedTextParser::ConvertWhole(char** buffer, int32_t* length) {
    CCommonData* common = file_->GetCommonData();
    if (*length == 0) return 0;
    const UINT page = CodePageForTag(common->charsetTag);
    // The first call has no output buffer and just returns the number of units needed. With zero
    // or less, the raw bytes and the old tag stay and the result is still 0, so parsing goes on.
    const int units = MultiByteToWideChar(page, 0, *buffer, *length, nullptr, 0);
    if (units <= 0) return 0;
    auto* wide = static_cast<WCHAR*>(SysMalloc((size_t(units) + 1) * sizeof(WCHAR)));
    if (!wide) return 0;
    const int n = MultiByteToWideChar(page, 0, *buffer, *length, wide, units);
    int32_t converted = 0;
    char* out = nullptr;
    if (n > 0) {
        wide[n] = 0;
        out = UnitsToUtf8(reinterpret_cast<const uint16_t*>(wide), n, &converted);
    }
    SysFree(wide);
    if (!out) return 0;
    // The old buffer is given up once its replacement exists; each earlier return leaves it with
    // the caller.
    SysFree(*buffer);
    *buffer = out;
    *length = converted;
    common->charsetTag = kTagUtf8;
    return 0;
}

// Swaps in place; units counts 16-bit units, so 2 * units bytes are touched.
void VirtualTimedTextParser::SwapBytes16(uint8_t* buffer, uint32_t units) {
    for (uint32_t i = 0; i < units; ++i) {
        const uint8_t t = buffer[2 * i];
        buffer[2 * i] = buffer[2 * i + 1];
        buffer[2 * i + 1] = t;
    }
}

// Surrogate pairs are combined into one four-byte sequence, so text outside
// the Basic Multilingual Plane survives; a lone surrogate is kept as it stands.
uint32_t VirtualTimedTextParser::Utf16ToUtf8(const uint16_t* text, char* out, uint32_t size) {
    // The result is the byte count without the zero. Conversion ends at the first zero unit, so
    // text must have one.
    if (!text || !out || size == 0) return 0;
    uint32_t n = 0;
    for (const uint16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        // Looking at p[1] stays in bounds because p is not at the terminating zero yet.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        const uint32_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // Using >= keeps one byte for the zero. Text that does not fit is given up whole, leaving
        // an empty string.
        if (n + need >= size) {
            out[0] = '\0';
            return 0;
        }
        if (need == 1) {
            out[n++] = char(c);
        } else if (need == 2) {
            out[n++] = char(0xC0 | (c >> 6));
            out[n++] = char(0x80 | (c & 0x3F));
        } else if (need == 3) {
            out[n++] = char(0xE0 | (c >> 12));
            out[n++] = char(0x80 | ((c >> 6) & 0x3F));
            out[n++] = char(0x80 | (c & 0x3F));
        } else {
            out[n++] = char(0xF0 | (c >> 18));
            out[n++] = char(0x80 | ((c >> 12) & 0x3F));
            out[n++] = char(0x80 | ((c >> 6) & 0x3F));
            out[n++] = char(0x80 | (c & 0x3F));
        }
    }
    out[n] = '\0';
    return n;
}

// length carries the number of bytes available in and the length of the mark out. Fewer than three
// bytes give length 0 with status 9, so a caller that ignores the status can still add the length
// to its position.
int VirtualTimedTextParser::GetBomLength(const char* buffer, int32_t* length) {
    if (!buffer || !length || *length < 3) {
        if (length) *length = 0;
        return 9;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(buffer);
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        *length = 3;
    else if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))
        *length = 2;
    else
        *length = 0;
    return 0;
}

// Sets next to just past the line and its break; "ab\r\ncd" moves on by 4. With remaining above
// zero it advances at least one byte, so loops over lines come to an end.
int VirtualTimedTextParser::NextLine(const char* pos, const char** next, int32_t remaining,
                                     int* empty) {
    if (remaining <= 0 || !pos || !next) return 9;
    int32_t i = 0;
    while (i < remaining && pos[i] != '\r' && pos[i] != '\n') ++i;
    // empty is set but not cleared here, so the caller must zero it before the call.
    if (i == 0 && empty) *empty = 1;
    if (i < remaining) {
        // CR LF counts as one break, while a lone CR or LF is a break of its own.
        if (pos[i] == '\r' && i + 1 < remaining && pos[i + 1] == '\n') ++i;
        ++i;
    }
    *next = pos + i;
    return 0;
}

// Null unbinds the parser. If Init fails the file is reset and file_ cleared, so that later parse
// calls return an error instead of using a half-built file.
int VirtualTimedTextParser::Bind(CTotalTimedData* file) {
    file_ = file;
    if (!file) return 0;
    file->SetFactory(this);
    const int status = file->Init();
    if (status != 0) {
        file->Reset();
        file_ = nullptr;
    }
    return status;
}

// Works in place and may return a pointer into the middle of text, so the result must not be freed
// in place of the original.
char* VirtualTimedTextParser::Trim(char* text) {
    if (!text) return text;
    size_t n = SysStrlen(text);
    while (n > 0 && IsBlank(text[n - 1])) text[--n] = '\0';
    while (IsBlank(*text)) ++text;
    return text;
}

// Drops blank lines at both ends but keeps the indent of the first line and the trailing spaces of
// the last: "  \r\n  Hi  \r\n \r\n" becomes "  Hi  ".
char* VirtualTimedTextParser::TrimBlankLines(char* text) {
    if (!text || !*text) return text;
    size_t n = SysStrlen(text);
    if (IsBlank(text[n - 1])) {
        size_t k = n;
        size_t cut = n;
        // Walking backwards, cut ends at the earliest break of the trailing blanks; without a
        // break it stays at n and nothing is removed.
        while (k > 0 && IsBlank(text[k - 1])) {
            --k;
            if (text[k] == '\r' || text[k] == '\n') cut = k;
        }
        text[cut] = '\0';
    }
    if (IsBlank(*text)) {
        char* p = text;
        char* after = nullptr;
        // after follows the last break before the first visible character, so spaces behind it
        // survive.
        while (IsBlank(*p)) {
            if (*p == '\r' || *p == '\n') after = p + 1;
            ++p;
        }
        if (after) text = after;
    }
    return text;
}

CTimedDataArray* VirtualTimedTextParser::NewDefaultTrack() {
    if (!file_) return nullptr;
    CTimedDataArray* t = file_->NewTrack();
    if (!t) return nullptr;
    t->language = file_->GetCommonData() ? file_->GetCommonData()->language : 0;
    t->factory = this;
    // The track is already in the file's list at this point, so a failure has to take it out
    // again.
    if (t->InitEmpty() != 0) {
        DestroyTrack(t);
        return nullptr;
    }
    return t;
}

// Language 0 means unknown and leaves the file's own language in place.
CTimedDataArray* VirtualTimedTextParser::NewTrack(uint32_t language) {
    CTimedDataArray* t = NewDefaultTrack();
    if (t && language != 0) t->language = language;
    return t;
}

// Removal goes by index, so the pointer is looked up first; a track that is not in the file is
// ignored.
void VirtualTimedTextParser::DestroyTrack(CTimedDataArray* track) {
    if (!file_ || !track) return;
    for (int32_t i = 0; i < file_->GetTrackCount(); ++i)
        if (file_->GetTrack(i) == track) {
            file_->RemoveTrack(i);
            return;
        }
}

// Turns one block into one entry of track and raises longest to its text length in bytes. A block
// ParseBlock rejects is skipped with 0, so one malformed block does not end the parse; 4 does end
// it.
int VirtualTimedTextParser::HandleBlock(CTimedDataArray* track, char* block, uint32_t length,
                                        uint32_t* longest) {
    uint32_t start = 0, end = 0;
    char* text = nullptr;
    if (!ParseBlock(block, length, &start, &end, &text)) return 0;
    CTimedData* e = track->NewEntry();
    if (!e) return 4;
    e->SetRaw(start, end);
    if (e->AddLine(text) != 0) return 4;
    const uint32_t len = uint32_t(SysStrlen(text));
    if (len > *longest) *longest = len;
    return 0;
}

// Reads the file, then lets the format's NextBlock find the end of each block and ParseBlock,
// through HandleBlock, take its times and text. On failure the track is removed, so no partly
// filled track remains.
int VirtualTimedTextParser::CommonParse(const char* name, const CommonOptions& options) {
    if (!name || !file_) return 2;
    char* data = nullptr;
    int32_t size = 0;
    int status = ReadWholeFile(name, &data, &size);
    if (status != 0) return status;
    // Text ends at the first zero byte: nothing below reads past it.
    size = int32_t(SysStrlen(data));
    const char* pos = data;
    if (options.skipBom) {
        int32_t bom = size;
        GetBomLength(data, &bom);
        pos += bom;
    }
    // Blocks start right behind the marker; a file without it is refused with 2.
    if (options.startMarker) {
        const char* marker = FindNoCase(1, pos, options.startMarker);
        if (!marker) {
            SysFree(data);
            return 2;
        }
        pos = marker + SysStrlen(options.startMarker);
    }
    CTimedDataArray* track = NewDefaultTrack();
    if (!track) {
        SysFree(data);
        return 5;
    }
    track->merge = options.merge ? 1 : 0;
    int32_t remaining = int32_t(size - (pos - data));
    uint32_t longest = 0;
    char* block = nullptr;
    uint32_t blockCap = 0;
    status = 0;
    while (remaining > 0) {
        const char* end = nullptr;
        const int32_t before = remaining;
        // A block that does not advance would loop forever, so it ends the parse. The status is
        // still 0 here, and the entries read so far are kept.
        if (NextBlock(pos, &remaining, &end) != 0 || !end || end <= pos) break;
        const uint32_t len = uint32_t(before - remaining);
        // The buffer is reused between blocks and grows when the next one needs more, starting at
        // 257 bytes. If growing fails, block still holds the old buffer for the release below.
        if (len + 1 > blockCap) {
            const uint32_t cap = len + 1 > 257 ? len + 1 : 257;
            char* grown = static_cast<char*>(SysRealloc(block, cap));
            if (!grown) {
                status = 4;
                break;
            }
            block = grown;
            blockCap = cap;
        }
        // ParseBlock writes zeros into its input, so it gets a copy and data stays intact for the
        // next NextBlock.
        SysMemcpy(block, pos, len);
        block[len] = '\0';
        status = HandleBlock(track, block, len, &longest);
        if (status != 0) break;
        pos = end;
    }
    SysFree(block);
    SysFree(data);
    if (status != 0) {
        DestroyTrack(track);
        return status;
    }
    track->NoteTextLength(options.plusOne ? longest + 1 : longest);
    track->SortAndNormalise();
    return 0;
}
