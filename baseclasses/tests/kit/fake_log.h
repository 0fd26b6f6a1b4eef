// What the stand-in for the component manager library records.
#pragma once

#include "win32/types.h"

// Exports of the stand-in for the component manager library that the trace
// client loads.
struct FakeLogRecord {
    LONG registered;    // RegisterModule calls
    LONG unregistered;  // UnregisterModule calls
    LONG lines;         // lines printed
    LONG lastLevel;
    LONG liveObjects;  // log objects not yet released
    char lastLine[256];
    char moduleName[270];
};
typedef void (*PFN_FakeLog_Configure)(LONG level, BOOL failRegistryFile);
typedef void (*PFN_FakeLog_Record)(FakeLogRecord* record);
