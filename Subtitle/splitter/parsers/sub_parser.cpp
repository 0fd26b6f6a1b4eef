// SubViewer: "[SUBTITLE]" then blocks of "HH:MM:SS.cc,HH:MM:SS.cc" and text.
#include "subtitle/sys_layer.h"
#include "text_parsers.h"

namespace {

// Recognises, splits and decodes SubViewer text. Parse hands the format's options to CommonParse,
// NextBlock cuts the data into blocks, and ParseBlock turns one block into a start, an end and
// cleaned text. Both of the latter use TimingLine to tell where a subtitle begins. ParseBlock
// edits its block in place, so the block must be writable and NUL-terminated, and the returned
// text comes from inside it.
bool IsBreak(char c) { return c == '\r' || c == '\n'; }

bool TimingLine(const char* p, int32_t len) {
    return len > 22 && DigitsAt(p, 0, 1) && p[2] == ':' && DigitsAt(p, 3, 4) && p[5] == ':' &&
           DigitsAt(p, 6, 7) && p[8] == '.' && DigitsAt(p, 9, 10) && p[11] == ',';
}

uint32_t ReadSubClock(const char* p) {
    static const int offsets[4] = {0, 3, 6, 9};
    static const uint32_t scale[4] = {3600000, 60000, 1000, 10};
    return ReadClock(p, offsets, scale);
}

// Whether a '[' in the data is closed by its matching ']'.
bool HasBracketPair(const char* p, int32_t n) {
    int depth = 0;
    bool opened = false;
    for (const char* end = p + n; p < end; ++p) {
        if (*p == '[') {
            ++depth;
            opened = true;
        } else if (*p == ']' && depth > 0) {
            if (--depth == 0 && opened) return true;
        }
    }
    return false;
}

}  // namespace

bool SubParser::Accepts(const char* name) {
    // VobSub uses the same extension but has an ".idx" file beside it; such a pair is left to
    // CImagesubParser.
    if (!HasExtension(name, ".sub") || HasIdxBeside(name)) return false;
    char head[257];
    const int32_t n = ReadFileHead(name, head, 256);
    return n > 0 && HasBracketPair(head, n);
}

int SubParser::Parse(const char* name) {
    return CommonParse(name, CommonOptions{false, true, false, "[SUBTITLE]"});
}

int SubParser::NextBlock(const char* pos, int32_t* remaining, const char** end) {
    if (!pos || !remaining || !end || *remaining <= 0) return 9;
    int32_t rem = *remaining;
    const char* p = pos;
    int timings = 0;
    while (rem > 0) {
        const char* next = nullptr;
        int empty = 0;
        NextLine(p, &next, rem, &empty);
        const int32_t len = int32_t(next - p);
        // A second timing line belongs to the next block, so the loop stops before consuming it.
        // An empty line also ends the block but is consumed first, so the position still advances.
        if (!empty && TimingLine(p, len) && ++timings == 2) break;
        rem -= len;
        p = next;
        if (empty) break;
    }
    *remaining = rem;
    *end = p;
    return 0;
}

bool SubParser::ParseBlock(char* block, uint32_t length, uint32_t* start, uint32_t* end,
                           char** text) {
    if (length <= 23) return false;
    if (IsBreak(block[length - 1])) block[--length] = '\0';
    for (char* line = block; *line;) {
        char* lineEnd = line;
        while (*lineEnd && !IsBreak(*lineEnd)) ++lineEnd;
        char* next = lineEnd;
        if (*next == '\r' && next[1] == '\n')
            next += 2;
        else if (*next)
            next += 1;
        // The length given to TimingLine includes the line break: 21 characters plus CR LF would
        // pass as 23. The second test demands 23 characters of text, enough for both times.
        if (TimingLine(line, int32_t(next - line)) && lineEnd - line >= 23) {
            lastStart_ = ReadSubClock(line);
            lastEnd_ = ReadSubClock(line + 12);
            // "[br]" is longer than CR LF, so the replacement fits in place.
            ReplaceAll(next, "[br]", "\r\n", true);
            StripAngleTags(next);
            *start = lastStart_;
            *end = lastEnd_;
            *text = TrimBlankLines(next);
            return true;
        }
        line = next;
    }
    return false;
}
