// The DVD source's log lines, from the file layer, the engine and the
// filter: an optional sink (null: silent) that tests set.
#pragma once

using DvdLogSink = void (*)(const char* text);
void SetDvdLogSink(DvdLogSink sink);
void DvdLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
