// LRC lyrics: lines with one or more [mm:ss.xx] tags and a file-wide offset.
#include <new>

#include "subtitle/sys_layer.h"
#include "subtitle/subtitle_formats.h"
#include "text_parsers.h"

namespace {

// Turns LRC lyric lines into entries that have a start time and an open end. CommonParse drives
// the reading, NextBlock cuts off one line, and HandleBlock reads its bracketed tags through
// ReadTag and adds one entry per time, all with the same text. The first offset line goes to the
// common data, and Parse clears offsetSeen_ so that each file can supply its own.
class CLrcData : public CTimedData {};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSep(char c) { return c == '.' || c == ':'; }

// The characters must already be known to be digits. A length of 0 gives 0, so the forms without
// hours add nothing for them.
uint32_t Num(const char* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + uint32_t(p[i] - '0');
    return v;
}

// Matches the layout: 'D' a digit, ':' a colon, 'S' '.' or ':'.
bool Layout(const char* p, const char* form) {
    // p must hold at least as many characters as the form, which ReadTag ensures by comparing
    // lengths first.
    for (; *form; ++form, ++p) {
        if (*form == 'D' && !IsDigit(*p)) return false;
        if (*form == ':' && *p != ':') return false;
        if (*form == 'S' && !IsSep(*p)) return false;
    }
    return true;
}

bool ReadTag(const char* p, size_t n, uint32_t* ms) {
    struct Form {
        const char* layout;
        int hLen, mAt, mLen, sAt, fAt, fLen;
    };
    // The columns give the digit counts and positions in the layout, with fAt at -1 for no
    // fraction. "01:02.50" matches DD:DDSDD and gives 60000 + 2000 + 50 * 10 = 62500.
    static const Form kForms[] = {
        {"D:DD", 0, 0, 1, 2, -1, 0},       {"DD:DD", 0, 0, 2, 3, -1, 0},
        {"D:DDSDD", 0, 0, 1, 2, 5, 2},     {"DD:DDSDD", 0, 0, 2, 3, 6, 2},
        {"D:DDSDDD", 0, 0, 1, 2, 5, 3},    {"DD:DDSDDD", 0, 0, 2, 3, 6, 3},
        {"D:DD:DDSDD", 1, 2, 2, 5, 8, 2},  {"DD:DD:DDSDD", 2, 3, 2, 6, 9, 2},
        {"D:DD:DDSDDD", 1, 2, 2, 5, 8, 3}, {"DD:DD:DDSDDD", 2, 3, 2, 6, 9, 3},
    };
    for (const Form& f : kForms) {
        if (SysStrlen(f.layout) != n || !Layout(p, f.layout)) continue;
        uint32_t v =
            Num(p, f.hLen) * 3600000 + Num(p + f.mAt, f.mLen) * 60000 + Num(p + f.sAt, 2) * 1000;
        if (f.fAt >= 0) v += f.fLen == 2 ? Num(p + f.fAt, 2) * 10 : Num(p + f.fAt, 3);
        *ms = v;
        return true;
    }
    return false;
}

}  // namespace

CLrcCommonData::~CLrcCommonData() = default;

CCommonData* LrcParser::CreateCommonData() { return new (std::nothrow) CLrcCommonData; }
CTimedData* LrcParser::CreateTimedData() { return new (std::nothrow) CLrcData; }

bool LrcParser::Accepts(const char* name) { return HasExtension(name, ".lrc"); }

int LrcParser::Parse(const char* name) {
    offsetSeen_ = false;
    return CommonParse(name, CommonOptions{false, false, true, nullptr});
}

int LrcParser::NextBlock(const char* pos, int32_t* remaining, const char** end) {
    return NextLineBlock(this, pos, remaining, end);
}

int LrcParser::HandleBlock(CTimedDataArray* track, char* line, uint32_t length, uint32_t* longest) {
    if (!offsetSeen_ && SysStrnicmp(line, "[offset", 7) == 0) {
        auto* common = static_cast<CLrcCommonData*>(file_->GetCommonData());
        offsetSeen_ = true;
        // Skips the eight characters of "[offset:", so "[offset:500]" stores 500.
        if (length > 8) common->offset = SysAtoi(line + 8);
    }
    // Removes the line break in two steps, the second one for the carriage return of a CR LF pair.
    if (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n')) line[--length] = '\0';
    if (length > 0 && (line[length - 1] == '\r')) line[--length] = '\0';
    char* open = SysStrchr(line, '[');
    if (!open) return 0;
    uint32_t times[256];
    int count = 0;
    char* text = nullptr;
    // text moves behind each closing bracket and so ends up after the last tag:
    // "[00:10.00][00:20.00]la" gives the times 10000 and 20000 and the text "la".
    while (open) {
        char* close = SysStrchr(open + 1, ']');
        if (!close) break;
        *close = '\0';
        char* tag = Trim(open + 1);
        uint32_t ms = 0;
        // A tag that is not a time, such as an artist name, is passed over, and so are times
        // beyond the 256th.
        if (count < 256 && ReadTag(tag, SysStrlen(tag), &ms)) times[count++] = ms;
        text = close + 1;
        open = SysStrchr(close + 1, '[');
    }
    // A line without a time is no failure; it just adds no entry.
    if (!text || count == 0) return 0;
    StripAngleTags(text);
    text = TrimBlankLines(text);
    CTimedData* first = track->NewEntry();
    if (!first) return 4;
    first->SetRaw(times[0], 0);
    if (first->AddLine(text) != 0) return 4;
    for (int i = 1; i < count; ++i) {
        CTimedData* e = track->NewEntry();
        if (!e) return 5;
        e->SetRaw(times[i], 0);
        if (e->CopyLines(*first) != 0) return 5;
    }
    const uint32_t len = uint32_t(SysStrlen(text));
    if (len > *longest) *longest = len;
    return 0;
}
