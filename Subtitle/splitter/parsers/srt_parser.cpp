// SubRip: numbered blocks with a "HH:MM:SS,mmm --> HH:MM:SS,mmm" timing line.
#include "subtitle/sys_layer.h"
#include "text_parsers.h"

namespace {

// Reads SubRip files through the shared block loop: CommonParse calls NextBlock to find where a
// block ends, then ParseBlock on a copy of it. TimingForm recognises the timing line for both, so
// they agree on what starts a subtitle. ParseBlock reads the two clocks at these offsets, and
// CleanText strips markup from the lines below.
constexpr int kClockOffsets[4] = {0, 3, 6, 9};
constexpr uint32_t kClockScale[4] = {3600000, 60000, 1000, 1};

bool Arrow(const char* p) { return p[0] == '-' && p[1] == '-' && p[2] == '>'; }

// 0 when the line is no timing line, else its form (1 to 3). len counts the
// line with its break.
int TimingForm(const char* p, int32_t len) {
    // A full timing line has 29 characters, so a shorter one is rejected and the fixed positions
    // below stay inside the line.
    if (len <= 28) return 0;
    const bool common = DigitsAt(p, 0, 1) && DigitsAt(p, 3, 4) && p[2] == ':';
    if (!common) return 0;
    // Form 1 is "00:00:01,000 -->". The other two carry a minus sign, form 2 before the
    // milliseconds and form 3 before the seconds, which moves the arrow from 13 to 14.
    if (p[5] == ':' && DigitsAt(p, 6, 7) && p[8] == ',' && DigitsAt(p, 9, 11) && Arrow(p + 13))
        return 1;
    if (p[5] == ':' && DigitsAt(p, 6, 7) && p[8] == ',' && p[9] == '-' && DigitsAt(p, 10, 12) &&
        Arrow(p + 14))
        return 2;
    if (p[5] == ':' && p[6] == '-' && DigitsAt(p, 7, 8) && p[9] == ',' && DigitsAt(p, 10, 12) &&
        Arrow(p + 14))
        return 3;
    return 0;
}

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// The line that follows is a counter: digits except for its last two characters.
bool CounterLine(const char* p, int32_t rem) {
    int32_t n = 0;
    while (n < rem && !IsBreak(p[n])) ++n;
    if (n < rem) ++n;
    if (n < rem && p[n - 1] == '\r' && p[n] == '\n') ++n;
    // With CR LF the last two characters are the break, so "12\r\n" has both digits checked. An
    // empty line passes as well.
    for (int32_t i = 0; i + 2 < n; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

// Removes from the first match of open up to the next close (both included).
bool RemoveSpan(char* text, const char* open, const char* close) {
    char* at = const_cast<char*>(FindNoCase(1, text, open));
    if (!at) return false;
    // Without a closing mark the text stays as it is, and false keeps CleanText from repeating
    // forever.
    char* stop = SysStrstr(at + SysStrlen(open), close);
    if (!stop) return false;
    stop += SysStrlen(close);
    SysMemmove(at, stop, SysStrlen(stop) + 1);
    return true;
}

// The replacements used below are no longer than what they replace, so the text cannot outgrow its
// buffer.
bool ReplaceEvery(char* text, const char* from, const char* to) {
    if (!FindNoCase(1, text, from)) return false;
    ReplaceAll(text, from, to, true);
    return true;
}

void CleanText(char* text) {
    static const char* const kTags[] = {"<b", "<i", "<u", "</b", "</i", "</u", "<font"};
    // RemoveSpan takes one span at a time, so passes repeat until none changes anything.
    // "<b>a</b><b>c</b>" loses its first pair in pass one and the second in pass two; pass three
    // ends the loop.
    for (bool changed = true; changed;) {
        // Steps whose first character is absent cannot match: skip them.
        bool brace = false, angle = false, amp = false, slash = false;
        for (const char* p = text; *p; ++p) {
            brace |= *p == '{';
            angle |= *p == '<';
            amp |= *p == '&';
            slash |= *p == '\\';
        }
        changed = false;
        if (brace) changed |= RemoveSpan(text, "{\\", "}");
        // Every line-break form is turned before tag removal, so "<b" never
        // eats a second "<br>".
        if (angle) changed |= ReplaceEvery(text, "<br>", "\r\n");
        if (amp) changed |= ReplaceEvery(text, "&nbsp", "\r\n");
        if (angle) {
            for (const char* tag : kTags) changed |= RemoveSpan(text, tag, ">");
            changed |= ReplaceEvery(text, "</font>", "");
        }
        if (slash) {
            changed |= ReplaceEvery(text, "\\h", "  ");
            changed |= ReplaceEvery(text, "\\N", "\r\n");
        }
    }
}

}  // namespace

bool SrtParser::Accepts(const char* name) { return HasExtension(name, ".srt"); }

int SrtParser::Parse(const char* name) {
    return CommonParse(name, CommonOptions{true, true, true, nullptr});
}

// A block ends before a second timing line when no blank line came between, or after a blank line
// followed by a counter or the end of the file. A blank line inside the text therefore does not
// end it by itself.
int SrtParser::NextBlock(const char* pos, int32_t* remaining, const char** end) {
    if (!pos || !remaining || !end || *remaining <= 0) return 9;
    int32_t rem = *remaining;
    const char* p = pos;
    int timings = 0;
    bool blankSeen = false;
    while (rem > 0) {
        const char* next = nullptr;
        int empty = 0;
        NextLine(p, &next, rem, &empty);
        const int32_t len = int32_t(next - p);
        if (!blankSeen && empty) blankSeen = true;
        // The second timing line is left for the next block. The first has been consumed by then,
        // so the block is not empty and CommonParse moves on.
        if (!blankSeen && TimingForm(p, len) && ++timings == 2) break;
        rem -= len;
        p = next;
        if (blankSeen && (rem == 0 || CounterLine(p, rem))) break;
    }
    *remaining = rem;
    *end = p;
    return 0;
}

// Skips lines up to the first timing line, such as the counter, and returns the rest as text,
// which may be empty. text points into block.
bool SrtParser::ParseBlock(char* block, uint32_t length, uint32_t* start, uint32_t* end,
                           char** text) {
    if (length < 30) return false;
    if (length >= 2 && block[length - 2] == '\r' && block[length - 1] == '\n')
        length -= 2;
    else if (IsBreak(block[length - 1]))
        length -= 1;
    block[length] = '\0';
    char* line = block;
    while (*line) {
        char* lineEnd = line;
        while (*lineEnd && !IsBreak(*lineEnd)) ++lineEnd;
        char* next = lineEnd;
        if (*next == '\r' && next[1] == '\n')
            next += 2;
        else if (*next)
            next += 1;
        const int form = TimingForm(line, int32_t(next - line));
        if (form) {
            // The line is ended for a moment so that the arrow and the end clock are sought in
            // this line alone.
            const char saved = *lineEnd;
            *lineEnd = '\0';
            const char* arrow = SysStrstr(line + (form == 1 ? 13 : 14), "-->");
            // The check of arrow[3] keeps arrow + 4 from passing the terminating zero.
            const char* e = arrow && arrow[3] ? arrow + 4 : nullptr;
            while (e && (*e == ' ' || *e == '\t')) ++e;
            // Ten characters reach the first millisecond digit at offset 9, the last position
            // ReadClock starts from.
            if (e && SysStrlen(e) >= 10) {
                // Forms 2 and 3 have a negative part, so the start is taken as 0.
                lastStart_ = form == 1 ? ReadClock(line, kClockOffsets, kClockScale) : 0;
                lastEnd_ = ReadClock(e, kClockOffsets, kClockScale);
                *lineEnd = saved;
                // Cleaning can create line breaks at the ends, so it runs before the blank lines
                // are trimmed.
                CleanText(next);
                *start = lastStart_;
                *end = lastEnd_;
                *text = TrimBlankLines(next);
                return true;
            }
            *lineEnd = saved;
        }
        line = next;
    }
    return false;
}
