// VobSub: a text index beside an MPEG program stream of sub-pictures.
#include <new>

#include "image_common.h"
#include "subtitle/languages.h"
#include "subtitle/sys_layer.h"

namespace {

// Turns a VobSub index into tracks of picture entries that point into the ".sub" file. Parse loads
// the index, cuts it into lines and gives each to Dispatch, which picks a handler by the key at
// the line start. The handlers share an IndexState: an "id:" line creates the track that later
// "timestamp:" lines fill, so it must come first. Size, palette and colours go to the common data,
// where GetProperty reads them. A nonzero status from a handler ends the walk and removes the
// tracks.
class CImagesubData : public CTimedData {};

// The index lines give a picture's position but no length, so each entry gets this fixed size.
constexpr uint32_t kVobSubDataSize = 16384;

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

const char* SkipSpaces(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

uint32_t LanguageOf(const char* code) {
    static const struct {
        const char* code;
        uint32_t lang;
    } kTable[] = {
        {"ko", LANG_KOREAN},   {"en", LANG_ENGLISH}, {"zh", LANG_CHINESE},
        {"ja", LANG_JAPANESE}, {"de", LANG_GERMAN},
    };
    // The whole code must match, ignoring case: "EN" is found, "eng" is not. An unknown code gives
    // 0.
    for (const auto& e : kTable)
        if (SysStricmp(code, e.code) == 0) return e.lang;
    return 0;
}

struct IndexState {
    CImagesubParser* parser;
    CImagesubCommonData* common;
    CTimedDataArray* track = nullptr;
    // Position of the previous picture in the current track. It counts only while havePos is set,
    // because 0 is itself a valid position.
    uint32_t lastPos = 0;
    bool havePos = false;
};

int OnId(IndexState& st, const char* p) {
    char code[8];
    size_t n = 0;
    // Takes at most seven letters, which leaves room for the terminator.
    while (((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) && n + 1 < sizeof code)
        code[n++] = *p++;
    code[n] = '\0';
    const char* idx = FindNoCase(1, p, "index:");
    if (!idx) return 3;
    idx = SkipSpaces(idx + 6);
    // SysAtoi alone could not tell a missing number from a real index 0, so a digit is required
    // first.
    if (*idx < '0' || *idx > '9') return 3;
    const int32_t index = SysAtoi(idx);
    CImagesubCommonData* c = st.common;
    for (int32_t i = 0; i < c->streamCount; ++i)
        if (c->streams[i].index == index) return 3;
    // The limit is tested before the slot is written. A repeated index has already been refused
    // above.
    if (c->streamCount >= 32) return 3;
    c->streams[c->streamCount].index = index;
    SysStrcpy(c->streams[c->streamCount].language, code);
    ++c->streamCount;
    st.track = st.parser->NewTrack(LanguageOf(code));
    // Distances between pictures are measured within one track, so a new track starts without a
    // previous position.
    st.havePos = false;
    return st.track ? 0 : 5;
}

int OnTimestamp(IndexState& st, const char* p, const char* lineEnd) {
    if (!st.track) return 5;
    // A line too short for "HH:MM:SS:mmm" is skipped without an error, while a longer one with the
    // wrong shape stops the parse with 3.
    if (lineEnd - p < 12) return 0;
    if (!(p[2] == ':' && p[5] == ':' && p[8] == ':' && DigitsAt(p, 0, 1) && DigitsAt(p, 3, 4) &&
          DigitsAt(p, 6, 7) && DigitsAt(p, 9, 11)))
        return 3;
    auto num = [](const char* q, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v * 10 + uint32_t(q[i] - '0');
        return v;
    };
    // Hours, minutes and seconds are folded into seconds and then milliseconds: "00:01:02:345"
    // gives 62 * 1000 + 345 = 62345.
    const uint32_t start =
        ((num(p, 2) * 60 + num(p + 3, 2)) * 60 + num(p + 6, 2)) * 1000 + num(p + 9, 3);
    uint32_t pos = 0;
    if (lineEnd - p > 13) {
        // Twelve characters of time and one separator come before the "filepos:" part. Without
        // that part the entry is still added, at position 0.
        const char* q = SkipSpaces(p + 13);
        if (SysStrnicmp(q, "filepos:", 8) == 0) {
            q = SkipSpaces(q + 8);
            if (!IsHex(*q)) return 0;
            pos = uint32_t(SysStrtoul(q, nullptr, 16));
        }
    }
    CTimedData* e = st.track->NewEntry();
    if (!e) return 4;
    // The line carries a start time only, so the end is passed as 0.
    e->SetRaw(start, 0);
    e->kind = TIMED_IMAGE;
    e->dataPos = pos;
    e->dataSize = kVobSubDataSize;
    if (e->AddLine("") != 0) return 4;
    // The gap to the previous position serves as the size of the previous picture: 0 followed by
    // 1800 hex notes 6144 bytes. A position that does not increase adds nothing.
    if (st.havePos && pos > st.lastPos) st.track->NoteTextLength(pos - st.lastPos);
    st.lastPos = pos;
    st.havePos = true;
    return 0;
}

void OnSize(IndexState& st, const char* p) {
    uint32_t w = uint32_t(SysAtoi(p));
    // Rounds the width up to a multiple of 4: 718 becomes 720, and 720 stays.
    st.common->width = (w + 3) & ~3u;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == 'x' || *p == 'X') {
        const int h = SysAtoi(p + 1);
        // Just two heights are stored, those of full NTSC and PAL frames: 240 and 480 give 480,
        // any other number gives 576.
        st.common->height = (h == 240 || h == 480) ? 480 : 576;
    }
}

void OnPalette(IndexState& st, const char* p) {
    // Reads up to 16 colours separated by commas and stops at the first gap. Colours after that
    // point keep their earlier values. The mask keeps the low 24 bits of each number.
    for (int i = 0; i < 16; ++i) {
        p = SkipSpaces(p);
        if (!IsHex(*p)) break;
        char* end = nullptr;
        st.common->palette[i] = uint32_t(SysStrtoul(p, &end, 16)) & 0xFFFFFF;
        p = SkipSpaces(end);
        if (*p != ',') break;
        ++p;
    }
}

void OnCustomColours(IndexState& st, const char* p) {
    if (SysStrnicmp(p, "ON", 2) == 0 || *p == '1')
        st.common->customOn = 1;
    else if (SysStrnicmp(p, "OFF", 3) == 0 || *p == '0')
        st.common->customOn = 0;
    const char* tr = FindNoCase(1, p, "tridx:");
    if (!tr) return;
    tr = SkipSpaces(tr + 6);
    if (!IsHex(*tr)) return;
    char* end = nullptr;
    const uint32_t tridx = uint32_t(SysStrtoul(tr, &end, 16));
    const char* col = FindNoCase(1, end, "colors:");
    // Without a "colors:" key the colours are read from straight after the tridx number.
    p = col ? col + 7 : end;
    for (int i = 0; i < 4; ++i) {
        p = SkipSpaces(p);
        if (*p == ',') p = SkipSpaces(p + 1);
        if (!IsHex(*p)) break;
        st.common->customColour[i] = uint32_t(SysStrtoul(p, &end, 16)) & 0xFFFFFF;
        st.common->customAlpha[i] = (tridx & 0xF) >> (3 - i);
        p = end;
    }
}

int Dispatch(IndexState& st, char* line, const char* lineEnd) {
    struct Key {
        const char* text;
        int id;
    };
    // No key is the beginning of another, so their order does not affect the result. Keys without
    // a case of their own are accepted and ignored, just like unknown lines.
    static const Key kKeys[] = {
        {"timestamp:", 0}, {"id:", 1},      {"size:", 2},          {"delay:", 3},      {"org:", 4},
        {"langidx:", 5},   {"palette:", 6}, {"custom colors:", 7}, {"forced subs:", 8}};
    for (const Key& k : kKeys) {
        const size_t n = SysStrlen(k.text);
        if (SysStrnicmp(line, k.text, n) != 0) continue;
        const char* p = SkipSpaces(line + n);
        switch (k.id) {
            case 0:
                return OnTimestamp(st, p, lineEnd);
            case 1:
                return OnId(st, p);
            case 2:
                OnSize(st, p);
                return 0;
            // The value is only checked to start with a digit; it is not stored.
            case 5:
                return (*p >= '0' && *p <= '9') ? 0 : 3;
            case 6:
                OnPalette(st, p);
                return 0;
            case 7:
                OnCustomColours(st, p);
                return 0;
            default:
                return 0;
        }
    }
    return 0;
}

}  // namespace

int CImagesubCommonData::SetProperty(int code, void* value) {
    if (code != 517) return 1;
    if (!value) return 2;
    spare = *static_cast<uint32_t*>(value);
    return 0;
}

int CImagesubCommonData::GetProperty(int code, void* value) {
    if (!value) return 2;
    // The caller's buffer must suit the code: the whole palette for 510, eight values for 511
    // (each colour followed by its alpha), two for 512 and one for 513 and 518.
    auto* out = static_cast<uint32_t*>(value);
    switch (code) {
        case 510:
            SysMemcpy(out, palette, sizeof palette);
            return 0;
        case 511:
            for (int i = 0; i < 4; ++i)
                out[2 * i] = customColour[i], out[2 * i + 1] = customAlpha[i];
            return 0;
        case 512:
            out[0] = width, out[1] = height;
            return 0;
        case 513:
            out[0] = uint32_t(customOn);
            return 0;
        case 518: {
            // For 518 the buffer works both ways: it brings in a position in the stream list and
            // takes back the index number stored there. Values above 0x7FFFFFFF turn negative here
            // and are refused.
            const int32_t at = int32_t(out[0]);
            if (at < 0 || at >= streamCount) return 2;
            out[0] = uint32_t(streams[at].index);
            return 0;
        }
        default:
            return 1;
    }
}

CCommonData* CImagesubParser::CreateCommonData() { return new (std::nothrow) CImagesubCommonData; }
CTimedData* CImagesubParser::CreateTimedData() { return new (std::nothrow) CImagesubData; }

bool CImagesubParser::Accepts(const char* name) {
    return HasExtension(name, ".sub") && HasIdxBeside(name);
}

int CImagesubParser::Parse(const char* name) {
    if (!name || !file_) return 2;
    const char* dot = SysStrrchr(name, '.');
    if (!dot) return 3;
    char idx[1040];
    const size_t base = size_t(dot - name);
    // Checks room for the name up to the dot, ".idx" and the terminator before anything is copied.
    if (base + 5 > sizeof idx) return 2;
    SysMemcpy(idx, name, base);
    SysStrcpy(idx + base, ".idx");
    if (!SysFileExists(idx)) return 3;
    auto* common = dynamic_cast<CImagesubCommonData*>(file_->GetCommonData());
    if (!common) return 4;
    // The picture file is opened just to note its size; failing to open it does not stop the
    // parse.
    if (SysFile* sub = SysFileOpen(name, SYS_OPEN_READ)) {
        common->subSize = uint32_t(SysFileGetSize(sub));
        SysFileClose(sub);
    }
    char* data = nullptr;
    int32_t size = 0;
    int status = ReadWholeFile(idx, &data, &size);
    if (status != 0) return status;
    IndexState st{this, common};
    for (char* line = data; *line && status == 0;) {
        char* end = line;
        while (*end && *end != '\r' && *end != '\n') ++end;
        // The next line is located before the terminator overwrites the break. CR, LF and CR LF
        // each count as one break.
        char* next = end;
        if (*next == '\r') ++next;
        if (*next == '\n') ++next;
        // The handlers use string functions that run to a NUL, so the line is cut here for the
        // call; otherwise a search for "index:" could run into later lines.
        const char saved = *end;
        *end = '\0';
        if (end > line && *line != '#') status = Dispatch(st, line, end);
        *end = saved;
        line = next;
    }
    SysFree(data);
    if (status != 0) {
        file_->RemoveAllTracks();
        return status;
    }
    for (int32_t i = 0; i < file_->GetTrackCount(); ++i) file_->GetTrack(i)->SortAndNormalise();
    return 0;
}
