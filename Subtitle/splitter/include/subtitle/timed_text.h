// The subtitle engine's plain C interface. Times are milliseconds; results
// are small status codes (0 success).
#pragma once

#include <cstdint>

#include "win32/types.h"

enum TimedTextSourceType : uint32_t {
    TT_SOURCE_SAMI = 0,
    TT_SOURCE_SRT = 1,
    TT_SOURCE_SUB = 2,
    TT_SOURCE_XSUB = 3,
    TT_SOURCE_LRC = 4,
    TT_SOURCE_VOBSUB = 5,
    TT_SOURCE_ASS = 6,
    TT_SOURCE_ANY = 7
};

enum TimedTextProperty : int {
    TT_PROP_DEFAULT_LANGUAGE = 1111,
    TT_PROP_FRAME_RATE = 1112,
    TT_PROP_CHARSET_TAG = 1113,
    TT_PROP_PICTURE_FOLDER = 1114,
    TT_PROP_LRC_OFFSET = 1116
};

// Words 0 to 5 as the engine hands them out (6 and 7 stay zero).
struct TimedTextTrackInfo {
    uint32_t word[8];
};

// Converts a file's text to UTF-16: (charset tag, language number, source,
// its byte count, output, output size in characters).
typedef int (*TimedTextConvertProc)(uint32_t tag, uint32_t language, const char* src, int32_t count,
                                    WCHAR* out, int32_t outSize);

typedef struct CTimedTextEngine* TimedTextHandle;

extern "C" {
uint32_t TimedText_GetFileType(const char* name);
int TimedText_Open(const char* baseName, const char* fileName, uint32_t sourceType,
                   TimedTextHandle* handle);
int TimedText_Close(TimedTextHandle handle);
int TimedText_GetTrackCount(TimedTextHandle handle, uint32_t* count);
int TimedText_GetTrackInfo(TimedTextHandle handle, uint32_t track, TimedTextTrackInfo* info);
int TimedText_SelectTrack(TimedTextHandle handle, uint32_t track, uint32_t value500,
                          uint32_t language, TimedTextConvertProc convert);
// buffer receives UTF-16 text through the conversion procedure, or the narrow
// text without one; size is in bytes.
int TimedText_GetEntry(TimedTextHandle handle, int32_t index, uint32_t* start, uint32_t* duration,
                       void* buffer, uint32_t size);
int TimedText_FindEntry(TimedTextHandle handle, uint32_t timeMs, int32_t* index);
int TimedText_SetProperty(TimedTextHandle handle, int code, void* value);
}

// The splitter's conversion: by charset tag to the matching code page.
int SubtitleTextToUtf16(uint32_t tag, uint32_t language, const char* src, int32_t count, WCHAR* out,
                        int32_t outSize);
// The code page a charset tag converts with (0, the ANSI code page, when unknown).
UINT CodePageForTag(uint32_t tag);
