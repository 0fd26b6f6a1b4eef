// SAMI: SYNC elements with paragraphs of language classes; each class is a track.
#include <new>

#include "subtitle/languages.h"
#include "subtitle/sys_layer.h"
#include "text_parsers.h"

namespace {

// Turns a SAMI file into one track for each language class that has text. Parse loads the file,
// ScanHead collects the title and the style classes, and NextSync then cuts the body into blocks
// at this marker. ParseSyncBlock takes the start time and the paragraphs of a block, and
// AddParagraph finds the class, creates its track when first needed and adds the cleaned text. All
// of it works in place on one buffer by writing zeros, so the order of cuts matters. SamiState
// carries the last class and the longest text from block to block.
constexpr char kSync[] = "<SYNC Start=";
// Sizes the arrays in ParseSyncBlock; a further P tag is not split off and stays in the text of
// the tenth paragraph.
constexpr int kMaxParagraphs = 10;

// track is an index into the file's tracks, -1 until the class gets its first paragraph. The
// record and its name are separate allocations, both owned by CSamiCommonData.
struct ClassRec {
    char* name;
    uint32_t language;
    int32_t track;
};

char* CopyN(const char* s, size_t n) {
    char* c = static_cast<char*>(SysMalloc(n + 1));
    if (c) {
        SysMemcpy(c, s, n);
        c[n] = '\0';
    }
    return c;
}

// Keeps the title and the class records for the life of the file. classes holds plain pointers, so
// the destructor has to free each name and record itself.
class CSamiCommonData : public CCommonData {
public:
    ~CSamiCommonData() override {
        SysFree(title);
        for (int32_t i = 0; i < classes.Length(); ++i) {
            auto* r = static_cast<ClassRec*>(classes.At(i));
            SysFree(r->name);
            SysFree(r);
        }
    }
    // Class names are compared without regard to case, so "KRCC" and "krcc" share one track.
    ClassRec* Find(const char* name) {
        for (int32_t i = 0; i < classes.Length(); ++i) {
            auto* r = static_cast<ClassRec*>(classes.At(i));
            if (SysStricmp(r->name, name) == 0) return r;
        }
        return nullptr;
    }
    // An existing class is returned as it is, keeping its first language. Null means no memory,
    // and nothing is left in the list then.
    ClassRec* Add(const char* name, uint32_t language) {
        if (ClassRec* r = Find(name)) return r;
        auto* r = static_cast<ClassRec*>(SysMalloc(sizeof(ClassRec)));
        if (!r) return nullptr;
        r->name = CopyN(name, SysStrlen(name));
        r->language = language;
        r->track = -1;
        if (!r->name || classes.Push(r) != 0) {
            SysFree(r->name);
            SysFree(r);
            return nullptr;
        }
        return r;
    }
    char* title = nullptr;
    CMPtrArray classes;
};

class CSamiData : public CTimedData {};

bool Prefix(const char* s, const char* p) { return SysStrnicmp(s, p, SysStrlen(p)) == 0; }

// The start of the name decides, so "ENCC2" is English too. 0 means unknown, which makes NewTrack
// keep the file's language.
uint32_t LanguageOfClass(const char* name) {
    static const struct {
        const char* prefix;
        uint32_t lang;
    } kTable[] = {
        {"KRCC", LANG_KOREAN},         {"ENCC", LANG_ENGLISH},   {"EGCC", LANG_ENGLISH},
        {"FRCC", LANG_FRENCH},         {"FRFRCC", LANG_FRENCH},  {"JACC", LANG_JAPANESE},
        {"JPCC", LANG_JAPANESE},       {"ZHCC", LANG_CHINESE},   {"TWCC", LANG_CHINESE_TRAD},
        {"ZHTWCC", LANG_CHINESE_TRAD}, {"DECCGER", LANG_GERMAN},
    };
    for (const auto& e : kTable)
        if (Prefix(name, e.prefix)) return e.lang;
    return 0;
}

// The first matching prefix wins. The two-letter entries catch regions not listed: "de-AT" misses
// "de-DE" but matches "de". "en-GB" matches nothing and gives 0, and ReadStyle then tries the
// class name.
uint32_t LanguageOfLang(const char* lang) {
    static const struct {
        const char* prefix;
        uint32_t lang;
    } kTable[] = {
        {"ko-KR", LANG_KOREAN},       {"kr-KR", LANG_KOREAN},  {"en-US", LANG_ENGLISH},
        {"en-EN", LANG_ENGLISH},      {"zh-CN", LANG_CHINESE}, {"ja-JP", LANG_JAPANESE},
        {"zh-TW", LANG_CHINESE_TRAD}, {"de-DE", LANG_GERMAN},  {"de", LANG_GERMAN},
        {"nl-BE", LANG_DUTCH},        {"el-GR", LANG_GREEK},   {"fr-FR", LANG_FRENCH},
        {"fr", LANG_FRENCH},          {"it-IT", LANG_ITALIAN}, {"it", LANG_ITALIAN},
        {"pt-PT", LANG_PORTUGUESE},   {"pt", LANG_PORTUGUESE}, {"es-ES", LANG_SPANISH},
    };
    for (const auto& e : kTable)
        if (Prefix(lang, e.prefix)) return e.lang;
    return 0;
}

// Ends class names and style values. Quotes are not included; callers that accept quoted values
// test for them separately.
bool Delimiter(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ':' || c == ';' || c == '<' ||
           c == '>' || c == '{' || c == '}';
}

// Tags removed from paragraph text, grouped by the length compared.
const char* const kKnownTags[] = {
    "<a",
    "<i",
    "<b",
    "<u",
    "<q",
    "<s",
    "<br",
    "</i",
    "</a",
    "</u",
    "</b",
    "<dd",
    "<dl",
    "<dt",
    "<h1",
    "<h2",
    "<h3",
    "<h4",
    "<h5",
    "<h6",
    "<hr",
    "<li",
    "<ol",
    "</q",
    "<td",
    "<th",
    "<ul",
    "<tt",
    "<tr",
    "</s",
    "<em",
    "</p",
    "<i/",
    "<bdo",
    "</dd",
    "</h1",
    "</h2",
    "</h3",
    "</h4",
    "</h5",
    "</h6",
    "<div",
    "</li",
    "<pre",
    "</tr",
    "<sup",
    "<big",
    "</dl",
    "</hr",
    "</ol",
    "</td",
    "</ul",
    "<sub",
    "<col",
    "</dt",
    "<img",
    "</th",
    "</tt",
    "</br",
    "</em",
    "<kbd",
    "<del",
    "<dfn",
    "<sami",
    "<head",
    "<font",
    "</big",
    "</img",
    "<span",
    "<body",
    "</col",
    "</pre",
    "</sub",
    "</bdo",
    "</div",
    "</sup",
    "</del",
    "</dfn",
    "</kbd",
    "</sami>",
    "</span",
    "<tbody",
    "</body",
    "<small",
    "<tfoot",
    "</font",
    "<table",
    "<thead",
    "</sync",
    "<center",
    "</tbody",
    "<strike",
    "</table",
    "</tfoot",
    "</small",
    "</thead",
    "<strong",
    "<caption",
    "</center",
    "</strike",
    "</strong",
    "</caption",
    "<basefont",
    "<colgroup",
    "</basefont",
    "</colgroup",
    "<font size",
    "<blockquote",
    "<font color=",
    "<font style",
    "</blockquote",
    "<font style ",
    "<font color =",
};

// The length a stored tag is compared over ("</sami>" and "<font color=" are
// stored one character longer than compared).
size_t TagLength(const char* t) {
    if (SysStrcmp(t, "</sami>") == 0 || SysStrcmp(t, "<font color=") == 0) return SysStrlen(t) - 1;
    return SysStrlen(t);
}

// Compares the text from '<' up to the first '=' or the '>' with the table, and the lengths must
// agree. <font color="red"> is compared as "<font color" and matches, while <font face="x"> gives
// "<font face", matches nothing and stays in the text.
bool KnownTag(const char* lt, const char* gt) {
    const char* eq = lt;
    while (eq < gt && *eq != '=') ++eq;
    const size_t n = size_t(eq - lt);
    if (n >= 13) return false;
    for (const char* t : kKnownTags)
        if (TagLength(t) == n && SysStrnicmp(lt, t, n) == 0) return true;
    return false;
}

// Text after an opening mark that is never closed is cut off.
void RemoveComments(char* text) {
    for (char* at = SysStrstr(text, "<!--"); at; at = SysStrstr(at, "<!--")) {
        // The search starts behind the four opening characters, so their own dashes cannot serve
        // as the closing mark.
        char* stop = SysStrstr(at + 4, "-->");
        if (!stop) {
            *at = '\0';
            return;
        }
        // at stays where it is, so a comment that directly follows the removed one is found next.
        SysMemmove(at, stop + 3, SysStrlen(stop + 3) + 1);
    }
}

// Rewrites the text in place, and no step makes it longer. Comments go first, because a '<' or '>'
// inside one would be taken for a tag.
void CleanParagraph(char* text) {
    RemoveComments(text);
    for (char* lt = SysStrchr(text, '<'); lt;) {
        char* gt = SysStrchr(lt, '>');
        if (!gt) break;
        // This test must precede KnownTag: "<br" is in the table too, and the tag would vanish
        // without leaving a line break.
        if (SysStrnicmp(lt, "<br>", 4) == 0) {
            lt[0] = '\r';
            lt[1] = '\n';
            SysMemmove(lt + 2, lt + 4, SysStrlen(lt + 4) + 1);
            lt = SysStrchr(lt + 2, '<');
        } else if (KnownTag(lt, gt)) {
            SysMemmove(lt, gt + 1, SysStrlen(gt + 1) + 1);
            lt = SysStrchr(lt, '<');
        } else {
            // An unknown tag is kept; stepping past its '<' lets the search move on.
            lt = SysStrchr(lt + 1, '<');
        }
    }
    char* out = text;
    for (char* p = text; *p;) {
        // The semicolon is optional. The entity is overwritten by as many spaces as it has
        // characters, so out stays level with p.
        if (SysStrnicmp(p, "&nbsp", 5) == 0) {
            const int n = p[5] == ';' ? 6 : 5;
            for (int i = 0; i < n; ++i) *out++ = ' ';
            p += n;
        } else {
            *out++ = *p++;
        }
    }
    *out = '\0';
}

// The value after key inside [from, to): trimmed, up to the first delimiter.
bool ValueAfter(char* from, const char* key, char* out, size_t size) {
    // The search runs up to the zero byte. ReadStyle puts one at the closing brace first, so a key
    // of the next rule is not picked up.
    const char* at = FindNoCase(1, from, key);
    if (!at) return false;
    const char* v = at + SysStrlen(key);
    while (*v == ' ' || *v == '\t' || *v == '"' || *v == '\'') ++v;
    size_t n = 0;
    // At most size - 1 characters are copied, leaving room for the zero. An empty value still
    // counts as found.
    while (v[n] && !Delimiter(v[n]) && v[n] != '"' && v[n] != '\'' && n + 1 < size) {
        out[n] = v[n];
        ++n;
    }
    out[n] = '\0';
    return true;
}

}  // namespace

CCommonData* SamiParser::CreateCommonData() { return new (std::nothrow) CSamiCommonData; }
CTimedData* SamiParser::CreateTimedData() { return new (std::nothrow) CSamiData; }

bool SamiParser::Accepts(const char* name) { return HasExtension(name, ".smi"); }

// Finds the next marker, ends the text before it with a zero and sets next to the start value:
// "<SYNC Start=1000><P>Hi" gives "1000><P>Hi". Without a marker next is null, which is the loop's
// end signal in Parse.
int SamiParser::NextSync(char** pos, int32_t* remaining, char** next) {
    if (!pos || !next) return 2;
    char* at = *pos ? const_cast<char*>(FindNoCase(1, *pos, kSync)) : nullptr;
    if (!at) {
        *next = nullptr;
        return 0;
    }
    // 12 is the length of kSync; both must change together.
    if (remaining) *remaining -= int32_t(at + 12 - *pos);
    *at = '\0';
    *next = at + 12;
    return 0;
}

namespace {

// previous is the class of the last paragraph and stands in for one that names no class. longest
// is counted in bytes over all tracks.
struct SamiState {
    SamiParser* parser;
    CSamiCommonData* common;
    ClassRec* previous = nullptr;
    uint32_t longest = 0;
};

// Adds a class for each rule such as ".KRCC { Name:Korean; lang:ko-KR; }". A rule missing either
// key is passed over.
void ReadStyle(CSamiCommonData* common, char* from) {
    static const char* const kEnds[] = {"</Style>", "</HEAD>", "<BODY",
                                        kSync,      "</BODY>", "</SAMI>"};
    char* end = nullptr;
    // The nearest marker of any kind ends the style, so a missing </Style> does not let it run
    // into the body. With no marker at all nothing is read.
    for (const char* marker : kEnds) {
        char* at = const_cast<char*>(FindNoCase(1, from, marker));
        if (at && (!end || at < end)) end = at;
    }
    if (!end) return;
    // The byte is put back at the end because ScanHead goes on through the same text.
    const char saved = *end;
    *end = '\0';
    for (char* dot = SysStrchr(from, '.'); dot; dot = SysStrchr(dot + 1, '.')) {
        // Zeroing the brace limits the searches below to one rule. The next dot is looked for
        // behind it, so dots inside a rule, as in "1.5em", start no class.
        char* close = SysStrchr(dot, '}');
        if (!close) break;
        *close = '\0';
        char* def = dot + 1;
        while (*def == ' ' || *def == '\t' || *def == '\r' || *def == '\n') ++def;
        char name[128];
        size_t n = 0;
        while (def[n] && !Delimiter(def[n]) && n + 1 < sizeof name) {
            name[n] = def[n];
            ++n;
        }
        name[n] = '\0';
        char* brace = SysStrchr(def, '{');
        char value[64], lang[64];
        if (n > 0 && brace && ValueAfter(brace, "NAME:", value, sizeof value) &&
            ValueAfter(brace, "LANG:", lang, sizeof lang)) {
            uint32_t language = LanguageOfLang(lang);
            // The LANG value has priority; the class name is the fallback.
            if (language == 0) language = LanguageOfClass(name);
            common->Add(name, language);
        }
        *close = '}';
        dot = close;
    }
    *end = saved;
}

// Ends the head: the position of the first body tag, or null on a bad tag.
char* ScanHead(CSamiCommonData* common, char* data, bool* bad) {
    static const char* const kBodyTags[] = {"</HEAD>", "<BODY", "</BODY>", kSync, "</SAMI>"};
    for (char* lt = SysStrchr(data, '<'); lt; lt = SysStrchr(lt, '<')) {
        char* gt = SysStrchr(lt, '>');
        // A '<' without a '>' anywhere after it makes Parse refuse the file with 3.
        if (!gt) {
            *bad = true;
            return nullptr;
        }
        for (const char* t : kBodyTags)
            if (Prefix(lt, t)) return lt;
        if (Prefix(lt, "<Title")) {
            const char* stop = SysStrchr(gt + 1, '<');
            const size_t n = stop ? size_t(stop - gt - 1) : SysStrlen(gt + 1);
            // A title of 257 bytes or more is ignored. A later title replaces an earlier one,
            // which is freed first.
            if (n < 257) {
                SysFree(common->title);
                common->title = CopyN(gt + 1, n);
            }
        } else if (Prefix(lt, "<Style")) {
            ReadStyle(common, gt + 1);
        }
        lt = gt + 1;
    }
    // Without a body tag the result points at the final zero, so NextSync finds no block.
    return data + SysStrlen(data);
}

// Returns 4 when memory runs out and 5 when a track is unavailable; both abort the parse.
int AddParagraph(SamiState& st, uint32_t start, char* cls, char* text) {
    ClassRec* rec = nullptr;
    if (*cls) {
        // Paragraphs without a class at the start of a file open a class with an empty name. The
        // first named one right after them takes that record over, so both share a track: an
        // unnamed line followed by "KRCC" gives one track, not two.
        if (st.previous && st.previous->name[0] == '\0') {
            // The copy is made before the old name is freed, so a failure leaves the record valid.
            char* renamed = CopyN(cls, SysStrlen(cls));
            if (!renamed) return 4;
            SysFree(st.previous->name);
            st.previous->name = renamed;
            rec = st.previous;
        } else {
            rec = st.common->Find(cls);
        }
    } else {
        rec = st.previous;
    }
    // Reached for a class the style did not declare, or for an unnamed paragraph with none before
    // it.
    if (!rec) rec = st.common->Add(cls, LanguageOfClass(cls));
    if (!rec) return 4;
    st.previous = rec;
    CTotalTimedData* file = st.parser->GetFile();
    CTimedDataArray* track = nullptr;
    // Tracks are made on first use, so a declared class without text gets none. NewTrack appends,
    // which makes the last index the new one.
    if (rec->track < 0) {
        track = st.parser->NewTrack(rec->language);
        if (!track) return 5;
        rec->track = file->GetTrackCount() - 1;
    } else {
        track = file->GetTrack(rec->track);
        if (!track) return 5;
    }
    // Cleaning comes before trimming, since a <br> at either end turns into a blank line that
    // should go too.
    CleanParagraph(text);
    text = st.parser->TrimBlankLines(text);
    CTimedData* e = track->NewEntry();
    if (!e) return 4;
    // A SYNC element gives just a start time, so the end is passed as 0.
    e->SetRaw(start, 0);
    if (e->AddLine(text) != 0) return 4;
    const uint32_t len = uint32_t(SysStrlen(text));
    if (len > st.longest) st.longest = len;
    return 0;
}

// block starts right after "Start=". Without a closing '>' or with a value that is not all digits
// the block is skipped with 0 and the parse continues.
int ParseSyncBlock(SamiState& st, char* block) {
    char* gt = SysStrchr(block, '>');
    if (!gt) return 0;
    *gt = '\0';
    char* attr = block;
    // For a quoted value the part between the quotes is the time; other attributes around it are
    // dropped.
    if (char* q = SysStrchr(attr, '"')) {
        attr = q + 1;
        if (char* q2 = SysStrchr(attr, '"')) *q2 = '\0';
    }
    attr = st.parser->Trim(attr);
    if (!*attr) return 0;
    for (const char* p = attr; *p; ++p)
        if (*p < '0' || *p > '9') return 0;
    uint32_t start = 0;
    // The bound stops before a multiplication could overflow: 399999999 * 10 + 9 still fits 32
    // bits.
    for (const char* p = attr; *p && start < 400000000; ++p)
        start = start * 10 + uint32_t(*p - '0');
    char* body = gt + 1;
    char* paragraphs[kMaxParagraphs];
    int count = 0;
    for (char* p = const_cast<char*>(FindNoCase(1, body, "<P")); p && count < kMaxParagraphs;
         p = const_cast<char*>(FindNoCase(1, p + 2, "<P")))
        paragraphs[count++] = p;
    // Without a P tag the whole body is one paragraph of the previous class.
    if (count == 0) {
        char empty[1] = {'\0'};
        return AddParagraph(st, start, empty, body);
    }
    // Every P tag must close; then each paragraph is cut off at the next one.
    char* tagEnds[kMaxParagraphs];
    for (int i = 0; i < count; ++i) {
        tagEnds[i] = SysStrchr(paragraphs[i] + 1, '>');
        // If a tag is still open where the next P begins, the block is skipped whole.
        if (!tagEnds[i] || (i + 1 < count && tagEnds[i] > paragraphs[i + 1])) return 0;
    }
    // This comes after the tag ends are known, because a zero written earlier would stop the
    // search for '>'.
    for (int i = 1; i < count; ++i) *paragraphs[i] = '\0';
    for (int i = 0; i < count; ++i) {
        char* tagEnd = tagEnds[i];
        *tagEnd = '\0';
        char cls[128] = "";
        // The '<' of later paragraphs is now a zero, so the search begins one character further.
        // The zero at tagEnd keeps it inside the tag.
        if (const char* at = FindNoCase(1, paragraphs[i] + 1, "Class=")) {
            const char* v = at + 6;
            while (*v == ' ' || *v == '"' || *v == '\'') ++v;
            size_t n = 0;
            while (v[n] && !Delimiter(v[n]) && v[n] != '"' && v[n] != '\'' && n + 1 < sizeof cls) {
                cls[n] = v[n];
                ++n;
            }
            cls[n] = '\0';
        }
        const int status = AddParagraph(st, start, cls, tagEnd + 1);
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace

// The buffer must live until the last block is done, as blocks and paragraphs point into it.
int SamiParser::Parse(const char* name) {
    if (!name || !file_) return 2;
    char* data = nullptr;
    int32_t size = 0;
    int status = ReadWholeFile(name, &data, &size);
    if (status != 0) return status;
    // The class list exists just in the object made by CreateCommonData above; other common data
    // is refused with 4.
    auto* common = dynamic_cast<CSamiCommonData*>(file_->GetCommonData());
    if (!common) {
        SysFree(data);
        return 4;
    }
    bool bad = false;
    char* headEnd = ScanHead(common, data, &bad);
    if (bad) {
        SysFree(data);
        return 3;
    }
    SamiState st{this, common};
    char* block = nullptr;
    int32_t remaining = int32_t(SysStrlen(headEnd));
    // The text between the head and the first SYNC is cut off here and not used.
    NextSync(&headEnd, &remaining, &block);
    while (block) {
        char* next = nullptr;
        char* from = block;
        // The next block is found before this one is parsed: the call ends the current block with
        // a zero, without which its text would run on to the end of the file.
        NextSync(&from, &remaining, &next);
        status = ParseSyncBlock(st, block);
        if (status != 0) break;
        block = next;
    }
    SysFree(data);
    if (status != 0) {
        // After a failure no track is kept, not even those filled by earlier blocks.
        file_->RemoveAllTracks();
        return status;
    }
    file_->SelectTrack(0);
    // The tracks share one length, the longest text of any of them plus one.
    for (int32_t i = 0; i < file_->GetTrackCount(); ++i) {
        CTimedDataArray* t = file_->GetTrack(i);
        t->NoteTextLength(st.longest + 1);
        t->SortAndNormalise();
    }
    return 0;
}
