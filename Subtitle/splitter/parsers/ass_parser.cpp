// SSA/ASS: the event lines of "[Events]" and the pictures of "[Graphics]".
#include <new>

#include "subtitle/subtitle_formats.h"
#include "subtitle/sys_layer.h"
#include "text_parsers.h"

namespace {

// Reads SSA/ASS scripts into a track of timed entries and writes the embedded pictures to disk.
// CAssParser::Parse loads the file, finds the events section and walks from event to event with
// NextBlock, giving each line that is not a comment to ParseEventLine. The sorted track comes
// first and the pictures after it, written to the folder kept in the file's common data. Parse
// fixes the line-ending mode in crlf_ before the walk, so each NextBlock call splits lines alike,
// and sets it back to -1 afterwards.
constexpr size_t kPathSize = 1024;

class CAssCommonData : public CCommonData {
public:
    // The default folder comes from a buffer of the same kPathSize, so both copies fit and their
    // results need no check.
    CAssCommonData() {
        CopyBounded(folder_, kPathSize, AssPictureFolder());
        CopyBounded(second_, kPathSize, AssPictureFolder());
    }
    // Only 520 can be set; 519 keeps giving the default. A path of 1024 characters or more returns
    // 2 and leaves the previous folder in place.
    int SetProperty(int code, void* value) override {
        if (code != 520) return 1;
        if (!value) return 2;
        return CopyBounded(folder_, kPathSize, static_cast<const char*>(value)) ? 0 : 2;
    }
    // The caller's buffer must have room for kPathSize characters, since no size is passed in.
    int GetProperty(int code, void* value) override {
        if (code != 520 && code != 519) return 1;
        if (!value) return 2;
        SysStrcpy(static_cast<char*>(value), code == 520 ? folder_ : second_);
        return 0;
    }
    const char* Folder() const { return folder_; }

private:
    static bool CopyBounded(char* dst, size_t cap, const char* src) {
        // Equal length is refused too, because the terminator needs a byte: with a cap of 1024 the
        // longest accepted string has 1023 characters.
        if (!src || SysStrlen(src) >= cap) return false;
        SysStrcpy(dst, src);
        return true;
    }
    char folder_[kPathSize];
    char second_[kPathSize];
};

class CAssData : public CTimedData {};

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

bool EventStart(const char* p) {
    return SysStrnicmp(p, "Dialogue", 8) == 0 || SysStrnicmp(p, "Comment", 7) == 0 ||
           SysStrnicmp(p, "Picture", 7) == 0;
}

// Start of the next line after pos, or null at the end of the data.
const char* NextLineStart(const char* pos, const char* end, bool crlf) {
    // In CRLF mode the bound is one shorter so that p[1] stays inside the data, and a lone line
    // feed does not end a line. The result can equal end, which NextEvent checks for.
    for (const char* p = pos; p + (crlf ? 1 : 0) < end; ++p) {
        if (crlf && p[0] == '\r' && p[1] == '\n') return p + 2;
        if (!crlf && p[0] == '\n') return p + 1;
    }
    return nullptr;
}

// Moves to the next line before testing, so an event at pos itself is not returned. That lets
// Parse pass the current event and get the following one. Lines of other kinds are skipped.
const char* NextEvent(const char* pos, const char* end, bool crlf) {
    for (const char* p = NextLineStart(pos, end, crlf); p && p < end;
         p = NextLineStart(p, end, crlf))
        if (EventStart(p)) return p;
    return nullptr;
}

// h:m:s.f with exactly four numbers; 0 or the failure status.
int ReadTime(const char* p, const char* stop, uint32_t* ms) {
    uint32_t v[4] = {0, 0, 0, 0};
    int n = 0, digits = 0;
    bool inNumber = false;
    for (; p < stop; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (!inNumber) {
                if (n == 4) return 5;
                ++n;
                digits = 0;
                inNumber = true;
            }
            // Further digits are dropped once the number reaches 10000000, so it stays below
            // 100000000 and cannot wrap here.
            if (v[n - 1] < 10000000) v[n - 1] = v[n - 1] * 10 + uint32_t(*p - '0');
            // Restarts with each number, so after the loop it holds the length of the fraction.
            ++digits;
        } else if (*p == '.' || *p == ':') {
            inNumber = false;
        } else {
            return 2;
        }
    }
    // The length of the fraction decides its unit: 0:01:02.50 gives 60000 + 2000 + 50 * 10 =
    // 62500, and 0:01:02.500 gives the same with 500 taken as it is.
    if (n != 4) return 5;
    *ms = v[0] * 3600000 + v[1] * 60000 + v[2] * 1000 + (digits > 2 ? v[3] : v[3] * 10);
    return 0;
}

// Works in place, as the output never gets ahead of the input. "{\i1}Hi{\i0}" becomes "Hi", while
// a brace that is never closed stays as text.
void RemoveBraces(char* text) {
    char* out = text;
    for (char* p = text; *p;) {
        if (*p == '{') {
            char* close = SysStrchr(p, '}');
            if (close) {
                p = close + 1;
                continue;
            }
        }
        *out++ = *p++;
    }
    *out = '\0';
}

// Both kinds of slash separate folders. A name that ends in one gives an empty string, which
// ExtractPictures tests for.
const char* BaseName(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

}  // namespace

// The path is built once, on the first call, and the returned pointer stays valid afterwards.
const char* AssPictureFolder() {
    static const struct Folder {
        char path[kPathSize];
        Folder() {
            // Shorter than path by 64 bytes, which leaves room for the slash and the subfolders
            // added below.
            char temp[kPathSize - 64];
            const DWORD n = GetTempPathA(sizeof temp, temp);
            path[0] = '\0';
            // GetTempPathA returns 0 on failure and the needed size when the buffer is too small.
            // The path then stays empty.
            if (n == 0 || n >= sizeof temp) return;
            SysStrcpy(path, temp);
            if (path[n - 1] != '/' && path[n - 1] != '\\') SysStrcat(path, "/");
            SysStrcat(path, "ravo-subtitle/pictures/");
        }
    } folder;
    return folder.path;
}

// Parse casts the file's common data to CAssCommonData without a check, so this type must be the
// one in place.
CCommonData* CAssParser::CreateCommonData() { return new (std::nothrow) CAssCommonData; }
CTimedData* CAssParser::CreateTimedData() { return new (std::nothrow) CAssData; }

bool CAssParser::Accepts(const char* name) {
    return HasExtension(name, ".ass") || HasExtension(name, ".ssa");
}

// On success *end is the next event and *remaining counts the bytes from there. On failure both
// are left untouched.
int CAssParser::NextBlock(const char* pos, int32_t* remaining, const char** end) {
    if (!pos || !remaining || !end || *remaining <= 0) return 4099;
    const char* stop = pos + *remaining;
    bool crlf = crlf_ > 0;
    // A negative crlf_ means the mode is not known yet, so a single CR LF in the remaining data
    // selects it.
    if (crlf_ < 0) {
        crlf = false;
        for (const char* p = pos; p + 1 < stop && !crlf; ++p) crlf = p[0] == '\r' && p[1] == '\n';
    }
    const char* next = NextEvent(pos, stop, crlf);
    if (!next) return 4099;
    *remaining -= int32_t(next - pos);
    *end = next;
    return 0;
}

namespace {

// Returns 4 when memory runs out and another nonzero status for a malformed line. Parse gives up
// only on 4.
int ParseEventLine(VirtualTimedTextParser* parser, CTimedData* entry, const char* line,
                   size_t length) {
    char* copy = static_cast<char*>(SysMalloc(length + 1));
    if (!copy) return 4;
    SysMemcpy(copy, line, length);
    copy[length] = '\0';
    // Nine commas are enough, so later commas remain part of the text. In "Dialogue:
    // 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi, you" field[0] is the start time, field[1] the
    // end time and field[8] "Hi, you".
    char* field[9];
    int commas = 0;
    for (char* p = copy; *p && commas < 9; ++p)
        if (*p == ',') field[commas++] = p + 1;
    int status = commas < 9 ? 5 : 0;
    uint32_t start = 0, end = 0;
    // field[1] - 1 is the comma after the start time, so reading stops just before it.
    if (status == 0) status = ReadTime(field[0], field[1] - 1, &start);
    if (status == 0) status = ReadTime(field[1], field[2] - 1, &end);
    if (status == 0) {
        char* text = field[8];
        RemoveBraces(text);
        ReplaceAll(text, "\\N", "\r\n", false);
        ReplaceAll(text, "\\n", "  ", false);
        ReplaceAll(text, "\\h", "  ", false);
        text = parser->TrimBlankLines(text);
        entry->SetRaw(start, end);
        status = entry->AddLine(text) == 0 ? 0 : 4;
    }
    // text points into copy, so this has to wait until AddLine has read it.
    SysFree(copy);
    return status;
}

// Writes each embedded picture's data line to a file of its own.
int ExtractPictures(const char* graphics, const char* folder) {
    const char* p = graphics;
    while (*p && !IsBreak(*p)) ++p;
    // Each round takes a name line and the data line below it, then continues after the data, so
    // picture data is not searched for names.
    while ((p = FindNoCase(1, p, "filenam")) != nullptr) {
        const char* colon = SysStrchr(p, ':');
        if (!colon) break;
        const char* nameEnd = colon + 1;
        while (*nameEnd && !IsBreak(*nameEnd)) ++nameEnd;
        const char* next = nameEnd;
        if (*next == '\r') ++next;
        if (*next == '\n') ++next;
        const char* dataEnd = next;
        while (*dataEnd && !IsBreak(*dataEnd)) ++dataEnd;
        if (*dataEnd == '\r') ++dataEnd;
        if (*dataEnd == '\n') ++dataEnd;
        char name[256];
        const char* from = colon + 1;
        while (from < nameEnd && (*from == ' ' || *from == '\t')) ++from;
        size_t n = size_t(nameEnd - from);
        while (n > 0 && (from[n - 1] == ' ' || from[n - 1] == '\t')) --n;
        // An empty name or one of 256 characters or more skips the picture without an error.
        if (n > 0 && n < sizeof name) {
            SysMemcpy(name, from, n);
            name[n] = '\0';
            // Only the file name part is used: a picture never lands outside the folder.
            const char* base = BaseName(name);
            if (*base && !SysStrchr(base, ':') && !SysStrstr(base, "..")) {
                char nativeFolder[kPathSize];
                win32::NativePath(folder, nativeFolder, sizeof nativeFolder);
                // The folder is created only once there is a picture to write.
                if (!SysDirExists(folder) && !win32::MakeFolders(nativeFolder)) return 2;
                // A folder of up to 1023 characters, a name of up to 255 and the terminator fit.
                // No separator is added between them, so the folder must end with one.
                char path[kPathSize + 256];
                SysStrcpy(path, folder);
                SysStrcat(path, base);
                SysFile* f = SysFileOpen(path, SYS_OPEN_WRITE);
                if (!f) return 4;
                SysFileWrite(f, next, LONG(dataEnd - next));
                SysFileClose(f);
            }
        }
        p = dataEnd;
        if (!*p) break;
    }
    return 0;
}

}  // namespace

int CAssParser::Parse(const char* name) {
    if (!name || !file_ || !file_->GetCommonData()) return 2;
    char* data = nullptr;
    int32_t size = 0;
    int status = ReadWholeFile(name, &data, &size);
    if (status != 0) return status;
    // Counts only up to the first zero byte, which is as far as the string searches below can see.
    size = int32_t(SysStrlen(data));
    const char* events = SysStrstr(data, "[Events]");
    if (!events) {
        SysFree(data);
        return 5;
    }
    const char* graphics = SysStrstr(data, "[Graphics]");
    int32_t remaining = size - int32_t(events - data);
    const char* line = nullptr;
    crlf_ = SysStrstr(events, "\r\n") != nullptr ? 1 : 0;
    if (NextBlock(events, &remaining, &line) != 0) {
        crlf_ = -1;
        SysFree(data);
        return 5;
    }
    CTimedDataArray* track = NewDefaultTrack();
    if (!track) {
        SysFree(data);
        return 5;
    }
    // Acts as a minimum, so the track is told at least 1025 even when all lines are short.
    uint32_t longest = 1024;
    while (line) {
        const char* next = nullptr;
        // NextBlock lowers the count it is given, but remaining must belong to line until the step
        // at the end of the loop.
        int32_t rem = remaining;
        // Failure only means that this is the last event; it still has to be parsed.
        if (NextBlock(line, &rem, &next) != 0) next = nullptr;
        // An event line ends at its line break, whatever sections follow it.
        const char* lineEnd = line;
        while (*lineEnd && !IsBreak(*lineEnd)) ++lineEnd;
        if (SysStrnicmp(line, "Comment", 7) != 0) {
            CTimedData* e = track->NewEntry();
            if (!e) {
                status = 4;
                break;
            }
            if (SysStrnicmp(line, "Picture", 7) == 0) e->kind = TIMED_PICTURE;
            const int lineStatus = ParseEventLine(this, e, line, size_t(lineEnd - line));
            if (lineStatus == 4) {
                status = 4;
                break;
            }
            // The whole line is measured. The escape replacements swap two characters for two, so
            // they do not make the text longer than this.
            if (uint32_t(lineEnd - line) > longest) longest = uint32_t(lineEnd - line);
            // With the graphics section starting before the next event, the events are over, and
            // nothing behind that heading is read as one.
            if (lineStatus == 0 && graphics && graphics > line && (!next || graphics < next)) break;
        }
        remaining = rem;
        line = next;
    }
    crlf_ = -1;
    if (status == 0) {
        track->NoteTextLength(longest + 1);
        track->SortAndNormalise();
        if (graphics) {
            auto* common = static_cast<CAssCommonData*>(file_->GetCommonData());
            status = ExtractPictures(graphics, common->Folder());
        }
    }
    SysFree(data);
    // A failure while writing pictures discards the parsed track as well.
    if (status != 0) DestroyTrack(track);
    return status;
}
