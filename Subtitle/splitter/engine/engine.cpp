// Opening files and folders, the parser registry and the engine's properties.
#include <new>

#include "engine.h"
#include "subtitle/subtitle_formats.h"
#include "subtitle/sys_layer.h"

// Opens subtitle sources by matching file names to registered parsers and loading each accepted
// file into its own data object. OpenPath collects files through AddFile, drops those that do not
// match the prefix, then parses the rest through LoadFile. Parsers must be registered before that,
// and their id doubles as the file's type. Tracks are numbered across all files in list order,
// which Locate resolves.
uint32_t SourceTypeOfParser(int32_t id) {
    static const uint32_t kTypes[kParserCount] = {4, 1, 2, 2, 5, 0, 6, 3};
    return id >= 0 && id < kParserCount ? kTypes[id] : TT_SOURCE_ANY;
}

CTimedTextEngine::~CTimedTextEngine() {
    delete detector;
    // The list frees only its nodes, so the file objects must be deleted while the list can still
    // reach them.
    for (int32_t i = 0; i < files.Count(); ++i) delete File(i);
    files.RemoveAll();
    for (VirtualTimedTextParser*& p : parsers) {
        delete p;
        p = nullptr;
    }
    SysFree(prefix);
}

// Takes ownership in every case, so a refused parser is deleted here. A null parser reports 4,
// which lets a caller pass the result of a failed allocation straight in.
int CTimedTextEngine::Register(int id, VirtualTimedTextParser* parser) {
    if (!parser) return 4;
    if (id < 0 || id >= kParserCount || parsers[id]) {
        delete parser;
        return 2;
    }
    parsers[id] = parser;
    return 0;
}

int CTimedTextEngine::AddFile(const char* name) {
    auto* file = new (std::nothrow) CTotalTimedData;
    if (!file) return 4;
    if (file->SetName(name) != 0) {
        delete file;
        return 4;
    }
    int id = -1;
    // The lowest parser id that accepts the name wins, so ids also set the priority.
    for (int i = 0; i < kParserCount && id < 0; ++i)
        if (parsers[i] && parsers[i]->Accepts(name)) id = i;
    if (id < 0) {
        delete file;
        return 3;
    }
    file->SetType(id);
    if (sourceFilter != TT_SOURCE_ANY && sourceFilter != SourceTypeOfParser(id)) {
        delete file;
        return 5;
    }
    if (files.Append(file) != 0) {
        delete file;
        return 4;
    }
    return 0;
}

int CTimedTextEngine::LoadFile(CTotalTimedData* file) {
    // Created for the first file and then shared by all later ones.
    if (!detector) detector = GetCodepageDetector(1);
    file->SetDetector(detector);
    VirtualTimedTextParser* parser = parsers[file->GetType()];
    if (!parser) return 3;
    int status = parser->Bind(file);
    if (status == 0) status = parser->Parse(file->GetName());
    // Runs after a failure too, so the shared parser does not stay bound to this file.
    parser->Bind(nullptr);
    return status;
}

int CTimedTextEngine::OpenPath(const char* path) {
    if (SysStrlen(path) >= 1024) return 2;
    const size_t len = SysStrlen(path);
    const bool folder = len > 0 && (path[len - 1] == '\\' || path[len - 1] == '/');
    if (folder) {
        int kind = SYS_FIND_FILES;
        SysFind* find = SysFindOpen(path, &kind);
        if (!find) return 4;
        char entry[1024 + 260];
        int entryKind = 0;
        // Results are ignored here, so a folder may hold files no parser accepts; a single path
        // reports its status instead.
        while (SysFindNext(find, entry, &entryKind))
            if (entryKind == 0) AddFile(entry);
        SysFindClose(find);
    } else {
        const int status = AddFile(path);
        if (status != 0) return status;
    }
    if (prefix) {
        const size_t n = SysStrlen(prefix);
        // Goes backwards because removing an entry shifts the indexes of those after it.
        for (int32_t i = files.Count() - 1; i >= 0; --i) {
            const char* name = File(i)->GetName();
            // A name must be longer than the prefix, so one equal to it is dropped as well.
            if (SysStrlen(name) <= n || SysStrncmp(name, prefix, n) != 0) {
                delete File(i);
                files.Remove(files.NodeAt(i));
            }
        }
    }
    if (files.Count() == 0) return 5;
    for (int32_t i = 0; i < files.Count(); ++i) {
        const int status = LoadFile(File(i));
        if (status != 0) return status;
    }
    return 0;
}

// With files of 2 and 3 tracks, track 3 is the second file's local track 1. Past the last track
// the result is null and *local is left unchanged.
CTotalTimedData* CTimedTextEngine::Locate(uint32_t track, int32_t* local) const {
    uint32_t left = track;
    for (int32_t i = 0; i < files.Count(); ++i) {
        CTotalTimedData* f = File(i);
        const uint32_t n = uint32_t(f->GetTrackCount());
        if (left < n) {
            *local = int32_t(left);
            return f;
        }
        left -= n;
    }
    return nullptr;
}

int CTimedTextEngine::SetProperty(int code, void* value) {
    if (files.Count() == 0) return 5;
    if (!value) return 2;
    // Read before the code is examined, so value must point to at least four readable bytes for
    // every property.
    const uint32_t v = *static_cast<uint32_t*>(value);
    switch (code) {
        case TT_PROP_DEFAULT_LANGUAGE:
            defaultLanguage = v;
            return 0;
        case TT_PROP_FRAME_RATE:
            for (int32_t i = 0; i < files.Count(); ++i)
                if (CCommonData* c = File(i)->GetCommonData()) c->SetProperty(500, value);
            return 0;
        case TT_PROP_CHARSET_TAG:
        case TT_PROP_PICTURE_FOLDER:
        case TT_PROP_LRC_OFFSET: {
            CCommonData* c = current ? current->GetCommonData() : nullptr;
            if (!c) return 5;
            if (code == TT_PROP_CHARSET_TAG) {
                c->charsetTag = v;
                return 0;
            }
            if (code == TT_PROP_PICTURE_FOLDER) return c->SetProperty(520, value);
            // The cast below is meant for files of parser 0 only; for other types the offset is
            // ignored and success is returned.
            if (current->GetType() != 0) return 0;
            static_cast<CLrcCommonData*>(c)->offset = int32_t(v);
            return 0;
        }
        // Accepted without any effect.
        case 506:
        case 514:
            return 0;
        default:
            return 1;
    }
}
