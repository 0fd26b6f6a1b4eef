// The parser base shared by the eight subtitle formats, with the text
// services they have in common.
#pragma once

#include <cstdint>

#include "subtitle/timed_data.h"

class ITimedTextParser {
public:
    virtual ~ITimedTextParser() = default;
    virtual bool Accepts(const char* name) = 0;
    virtual int Parse(const char* name) = 0;
    // Finds where the block starting at pos ends; remaining (bytes from pos to
    // the end of the data) is reduced by the block's length.
    virtual int NextBlock(const char* pos, int32_t* remaining, const char** end) = 0;
};

class VirtualTimedTextParser : public ITimedTextParser,
                               public ICommonDataFactory,
                               public ITimedDataFactory {
public:
    // Reads the file into a zero-terminated heap buffer (SysFree it); UTF-16,
    // UTF-32, ISO-2022 and HZ files come back as UTF-8 and the file's tag
    // becomes "utf8".
    virtual int ReadWholeFile(const char* name, char** buffer, int32_t* length);
    virtual int GetBomLength(const char* buffer, int32_t* length);
    virtual int NextLine(const char* pos, const char** next, int32_t remaining, int* empty);
    virtual int Bind(CTotalTimedData* file);
    virtual CTotalTimedData* GetFile() const { return file_; }
    virtual int GetImage(int32_t stream, int32_t entry, void* out) {
        (void)stream, (void)entry, (void)out;
        return 3;
    }
    virtual void SwapBytes16(uint8_t* buffer, uint32_t units);
    virtual uint32_t Utf16ToUtf8(const uint16_t* text, char* out, uint32_t size);
    virtual char* Trim(char* text);
    virtual char* TrimBlankLines(char* text);
    virtual CTimedDataArray* NewTrack(uint32_t language);
    virtual CTimedDataArray* NewDefaultTrack();

protected:
    struct CommonOptions {
        bool skipBom;
        bool merge;
        bool plusOne;             // store the longest text length plus 1
        const char* startMarker;  // blocks start after this text (case-insensitive)
    };
    // The shared read-split-parse loop of the line and block formats.
    int CommonParse(const char* name, const CommonOptions& options);
    // One block (zero-terminated copy); 0 to go on (parsed or skipped), else a failure.
    virtual int HandleBlock(CTimedDataArray* track, char* block, uint32_t length,
                            uint32_t* longest);
    // Single-entry formats: the block's start, end and text; false skips it.
    virtual bool ParseBlock(char* block, uint32_t length, uint32_t* start, uint32_t* end,
                            char** text) {
        (void)block, (void)length, (void)start, (void)end, (void)text;
        return false;
    }
    void DestroyTrack(CTimedDataArray* track);
    char* UnitsToUtf8(const uint16_t* units, int32_t count, int32_t* length);
    int ConvertWhole(char** buffer, int32_t* length);

    CTotalTimedData* file_ = nullptr;
};

// Case-insensitive search (A-Z folded only). Mode 1 uses a KMP failure
// table, mode 0 a plain scan. Null when not found or either string is null.
const char* FindNoCase(int mode, const char* text, const char* pattern);

// Whether the text from the name's last '.' equals ext (case-insensitive).
bool HasExtension(const char* name, const char* ext);
// Whether a file with the name's base and ".idx" exists.
bool HasIdxBeside(const char* name);
// Reads up to max bytes of the file's start (zero-terminated); the count or -1.
int32_t ReadFileHead(const char* name, char* buffer, int32_t max);
// Removes every "<" ... ">" run in place.
void StripAngleTags(char* text);
// Replaces every occurrence of from (same length as to, or longer) in place.
void ReplaceAll(char* text, const char* from, const char* to, bool noCase);
