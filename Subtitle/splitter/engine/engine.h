// The subtitle engine: the parser registry, the files read and the selection.
#pragma once

#include "subtitle/charset_detect.h"
#include "subtitle/parser.h"
#include "subtitle/timed_text.h"

constexpr int kParserCount = 8;

struct CTimedTextEngine {
    CTimedTextEngine() = default;
    CTimedTextEngine(const CTimedTextEngine&) = delete;
    CTimedTextEngine& operator=(const CTimedTextEngine&) = delete;
    ~CTimedTextEngine();

    int Register(int id, VirtualTimedTextParser* parser);
    int OpenPath(const char* path);
    int AddFile(const char* name);
    int LoadFile(CTotalTimedData* file);
    CTotalTimedData* File(int32_t i) const { return static_cast<CTotalTimedData*>(files.At(i)); }
    // The file holding the track and the track's index inside it.
    CTotalTimedData* Locate(uint32_t track, int32_t* local) const;
    int SetProperty(int code, void* value);

    VirtualTimedTextParser* parsers[kParserCount] = {};
    CMVector files;
    char* prefix = nullptr;
    uint32_t sourceFilter = TT_SOURCE_ANY;
    CTotalTimedData* current = nullptr;
    ICodepageDetector* detector = nullptr;
    TimedTextConvertProc convert = nullptr;
    uint32_t defaultLanguage = 0;
    int32_t deferParse = 0;
};

// Source type of a parser id (7 for anything else).
uint32_t SourceTypeOfParser(int32_t id);
