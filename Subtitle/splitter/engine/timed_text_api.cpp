// The TimedText_ calls over the engine object.
#include <new>

#include "engine.h"
#include "subtitle/subtitle_formats.h"
#include "subtitle/sys_layer.h"
#include "../parsers/text_parsers.h"

namespace {

// Opens subtitle files through one engine object, which is itself the handle, and answers track
// and entry queries on it. TimedText_Open creates the engine, registers the parsers and loads a
// path, and TimedText_SelectTrack sets the current file and track. With none selected,
// TimedText_FindEntry and TimedText_GetEntry fail. FindEntry turns a time into an index and leaves
// the entry in slot 0 of the track, where GetEntry can fetch it with index 0 as plain text,
// converted text or a picture path. TimedText_Close destroys the engine.
const char* Extension(const char* name) {
    const char* dot = SysStrrchr(name, '.');
    // An ending of more than 10 characters is not taken for an extension.
    return dot && SysStrlen(dot + 1) <= 10 ? dot + 1 : nullptr;
}

CTimedDataArray* SelectedTrack(CTimedTextEngine* e) {
    return e && e->current ? e->current->GetSelected() : nullptr;
}

// The cast depends on the type check: id 0 is the one registered for LrcParser. Files of other
// types have an offset of 0.
int32_t LrcOffset(const CTotalTimedData* file) {
    if (!file || file->GetType() != 0) return 0;
    auto* c = static_cast<CLrcCommonData*>(file->GetCommonData());
    return c ? c->offset : 0;
}

// Each parser is registered only if the ones before it succeeded, so the first failing status is
// the one TimedText_Open returns.
int RegisterAll(CTimedTextEngine* e) {
    int s = e->Register(0, new (std::nothrow) LrcParser);
    if (s == 0) s = e->Register(2, new (std::nothrow) MicrodvdParser);
    if (s == 0) s = e->Register(1, new (std::nothrow) SrtParser);
    if (s == 0) s = e->Register(3, new (std::nothrow) SubParser);
    if (s == 0) s = e->Register(5, new (std::nothrow) SamiParser);
    if (s == 0) s = e->Register(4, new (std::nothrow) CImagesubParser);
    if (s == 0) s = e->Register(6, new (std::nothrow) CAssParser);
    if (s == 0) s = e->Register(7, new (std::nothrow) CXSubParser);
    return s;
}

// The picture file of a picture entry: as written, else its name under the
// file's picture folders; empty when none exists.
void ResolvePicture(CTotalTimedData* file, const char* name, char* out, uint32_t size) {
    out[0] = '\0';
    const char* found = nullptr;
    char path[2048];
    if (SysFileExists(name)) {
        found = name;
    } else if (CCommonData* c = file->GetCommonData()) {
        const char* slash = SysStrrchr(name, '/');
        const char* base = slash ? slash + 1 : name;
        // The folder from property 520 wins over the one from 519. Folder and name are joined as
        // they are, so the folder text has to end with its own separator.
        for (int code : {520, 519}) {
            char folder[1024];
            if (c->GetProperty(code, folder) != 0) continue;
            if (SysStrlen(folder) + SysStrlen(base) + 1 > sizeof path) continue;
            SysStrcpy(path, folder);
            SysStrcat(path, base);
            if (SysFileExists(path)) {
                found = path;
                break;
            }
        }
    }
    // A path that does not fit leaves the result empty instead of cut short, since part of a path
    // would name another file.
    if (found && SysStrlen(found) < size) SysStrcpy(out, found);
}

}  // namespace

extern "C" {

// Goes by the extension alone, ignoring case, except for "sub", where HasIdxBeside decides between
// two types.
uint32_t TimedText_GetFileType(const char* name) {
    if (!name) return TT_SOURCE_ANY;
    const char* ext = Extension(name);
    if (!ext) return TT_SOURCE_ANY;
    if (SysStricmp(ext, "smi") == 0) return TT_SOURCE_SAMI;
    if (SysStricmp(ext, "srt") == 0) return TT_SOURCE_SRT;
    if (SysStricmp(ext, "divx") == 0) return TT_SOURCE_XSUB;
    if (SysStricmp(ext, "lrc") == 0) return TT_SOURCE_LRC;
    if (SysStricmp(ext, "ass") == 0 || SysStricmp(ext, "ssa") == 0) return TT_SOURCE_ASS;
    if (SysStricmp(ext, "sub") == 0) return HasIdxBeside(name) ? TT_SOURCE_VOBSUB : TT_SOURCE_SUB;
    return TT_SOURCE_ANY;
}

int TimedText_Open(const char* baseName, const char* fileName, uint32_t sourceType,
                   TimedTextHandle* handle) {
    if (!baseName || !handle) return 2;
    *handle = nullptr;
    auto* e = new (std::nothrow) CTimedTextEngine;
    if (!e) return 4;
    char path[1024 + 2];
    if (fileName && *fileName) {
        if (SysStrlen(fileName) >= 1024) {
            delete e;
            return 2;
        }
        SysStrcpy(path, fileName);
    } else {
        const char* dot = SysStrrchr(baseName, '.');
        if (!dot || size_t(dot - baseName) >= 1024) {
            delete e;
            return 2;
        }
        const size_t n = size_t(dot - baseName);
        e->prefix = static_cast<char*>(SysMalloc(n + 1));
        if (!e->prefix) {
            delete e;
            return 4;
        }
        SysMemcpy(e->prefix, baseName, n);
        e->prefix[n] = '\0';
        size_t cut = 0;
        for (size_t i = 0; i < n; ++i)
            if (baseName[i] == '\\' || baseName[i] == '/') cut = i + 1;
        if (cut == 0) {
            SysStrcpy(path, "\\");
        } else {
            SysMemcpy(path, baseName, cut);
            path[cut] = '\0';
        }
        e->sourceFilter = sourceType > TT_SOURCE_ANY ? TT_SOURCE_ANY : sourceType;
    }
    int status = RegisterAll(e);
    if (status == 0) status = e->OpenPath(path);
    // The caller's handle is still null here, so a failed open leaves nothing to close.
    if (status != 0) {
        delete e;
        return status;
    }
    *handle = e;
    return 0;
}

int TimedText_Close(TimedTextHandle handle) {
    if (!handle) return 2;
    delete handle;
    return 0;
}

int TimedText_GetTrackCount(TimedTextHandle handle, uint32_t* count) {
    if (!handle || !count) return 2;
    uint32_t n = 0;
    for (int32_t i = 0; i < handle->files.Count(); ++i)
        n += uint32_t(handle->File(i)->GetTrackCount());
    *count = n;
    return 0;
}

// The track number runs across all files, and Locate splits it into a file and an index inside it.
// A track without entries is reported as missing.
int TimedText_GetTrackInfo(TimedTextHandle handle, uint32_t track, TimedTextTrackInfo* info) {
    if (!handle || !info) return 2;
    int32_t local = 0;
    CTotalTimedData* file = handle->Locate(track, &local);
    CTimedDataArray* t = file ? file->GetTrack(local) : nullptr;
    if (!t || t->Count() == 0) return TT_NO_TRACK;
    CCommonData* c = file->GetCommonData();
    // This query also changes the track: a missing language is filled in for good from the
    // engine's default.
    if (t->language == 0) t->language = handle->defaultLanguage;
    const uint32_t source = SourceTypeOfParser(file->GetType());
    uint32_t size[2] = {0, 0};
    if (source == TT_SOURCE_VOBSUB && c) c->GetProperty(512, size);
    info->word[0] = 0;
    info->word[1] = t->language;
    info->word[2] = source;
    // VobSub tracks report the product of the two values from property 512, which is 0 without
    // common data; other tracks report their longest text.
    info->word[3] = source == TT_SOURCE_VOBSUB ? size[0] * size[1] : t->longestText;
    info->word[4] = c ? c->charsetTag : 0;
    info->word[5] = (source == TT_SOURCE_VOBSUB || source == TT_SOURCE_XSUB) ? 0x626D7038u : 0;
    info->word[6] = info->word[7] = 0;
    return 0;
}

int TimedText_SelectTrack(TimedTextHandle handle, uint32_t track, uint32_t value500,
                          uint32_t language, TimedTextConvertProc convert) {
    if (!handle) return 2;
    int32_t local = 0;
    CTotalTimedData* file = handle->Locate(track, &local);
    if (!file) return 5;
    const int status = file->SelectTrack(local);
    handle->current = file;
    // A zero value500 or language leaves that property alone, whereas the converter is replaced on
    // each call, so passing null turns conversion off.
    if (value500) handle->SetProperty(500, &value500);
    if (language) handle->SetProperty(514, &language);
    handle->convert = convert;
    return status;
}

// Index 0 reads the entry that TimedText_FindEntry left in slot 0, while a higher index jumps to
// that entry and makes it current. The buffer receives UTF-16 if a converter is set and the file's
// own bytes if not; picture entries give a path in both cases.
int TimedText_GetEntry(TimedTextHandle handle, int32_t index, uint32_t* start, uint32_t* duration,
                       void* buffer, uint32_t size) {
    if (!handle || !start || !duration || !buffer || size == 0) return 2;
    CTimedDataArray* t = SelectedTrack(handle);
    if (!t) return 5;
    if (index < 0 || index > t->Count()) return TT_OUT_OF_RANGE;
    CTimedData* e = t->GetEntry(index);
    if (!e) return 5;
    if (e->kind == TIMED_IMAGE) return 3;
    *start = e->GetStart() + uint32_t(LrcOffset(handle->current));
    *duration = e->GetEnd() > e->GetStart() ? e->GetEnd() - e->GetStart() : 0;
    // TextLength leaves out the terminator, and GetText refuses a buffer without room for it.
    const uint32_t textSize = e->TextLength() + 1;
    char* text = static_cast<char*>(SysMalloc(textSize));
    if (!text) return 4;
    int status = e->GetText(text, textSize);
    // In a gap Find loads the coming entry, so its times are returned with an empty text until it
    // starts.
    if (status == 0 && !t->IsVisible(0)) text[0] = '\0';
    auto* out = static_cast<char*>(buffer);
    if (status == 0 && e->kind == TIMED_PICTURE) {
        if (text[0])
            ResolvePicture(handle->current, text, out, size);
        else
            out[0] = '\0';
    } else if (status == 0) {
        const uint32_t len = uint32_t(SysStrlen(text));
        if (handle->convert) {
            CCommonData* c = handle->current->GetCommonData();
            // The track's own language goes before the engine's default.
            const uint32_t lang = t->language ? t->language : handle->defaultLanguage;
            handle->convert(c ? c->charsetTag : 0, lang, text, int32_t(len),
                            static_cast<WCHAR*>(buffer), int32_t(size / sizeof(WCHAR)));
        } else {
            // One byte is kept for the terminator: a text of 10 bytes in a buffer of 8 keeps its
            // first 7.
            const uint32_t n = len < size - 1 ? len : size - 1;
            SysMemcpy(out, text, n);
            out[n] = '\0';
        }
    }
    SysFree(text);
    return status;
}

int TimedText_FindEntry(TimedTextHandle handle, uint32_t timeMs, int32_t* index) {
    if (!handle || !index) return 2;
    CTimedDataArray* t = SelectedTrack(handle);
    // Count includes slot 0, so a count of 1 means the track has no real entries.
    if (!t || t->Count() <= 1) {
        *index = -1;
        return TT_OUT_OF_RANGE;
    }
    const int32_t offset = LrcOffset(handle->current);
    // TimedText_GetEntry adds the offset to the start, so it is taken off here to get back to
    // track time. With an offset of 500, a time of 300 becomes 0 instead of wrapping round; with
    // -500 the unsigned subtraction gives 800.
    const uint32_t time = offset > 0 && timeMs < uint32_t(offset) ? 0 : timeMs - uint32_t(offset);
    // The different failure codes of Find all reach the caller as 2 with an index of -1.
    if (t->Find(time, index) != 0) {
        *index = -1;
        return 2;
    }
    return 0;
}

int TimedText_SetProperty(TimedTextHandle handle, int code, void* value) {
    if (!handle) return 2;
    return handle->SetProperty(code, value);
}

}  // extern "C"
