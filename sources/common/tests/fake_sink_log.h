// The stand-in component manager library whose log component also offers
// IModuleLogSink, and what it records.
#pragma once

#include "win32/types.h"

struct FakeSinkRecord {
    LONG lines;             // printed through IModuleLog
    LONG events;            // PostEvent kind 1
    LONG texts;             // PostEvent kind 257
    DWORD eventCodes[256];  // the first ones posted
    DWORD lastNumber;       // of the last text record
    char lastText[1024];
    char lastLine[256];
};
// level: what RegisterModule answers; sink: whether IModuleLogSink is offered;
// routing: what QueryRouting answers.
typedef void (*PFN_FakeSink_Configure)(LONG level, BOOL sink, int routing);
typedef void (*PFN_FakeSink_Record)(FakeSinkRecord* record);
