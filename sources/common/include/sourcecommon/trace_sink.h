// Trace messages that the logger's event sink can take as records, and the
// numbered events posted to that sink.
#pragma once

#include <cstddef>

#include "com/com.h"

// Events of the network sources.
enum TraceEventCode : DWORD {
    TRACE_EVENT_NO_DATA_FIRST = 0x10001,
    TRACE_EVENT_NO_DATA_REPEAT = 0x10002,
    TRACE_EVENT_SEGMENTS_FIRST = 0x10003,
    TRACE_EVENT_SEGMENTS_REPEAT = 0x10004,
    TRACE_EVENT_DOWNLOAD_FAILED = 0x80010001u,
    TRACE_EVENT_SESSION_READ_FAILED = 0x80010002u,
};

// Kinds of IModuleLogSink::PostEvent.
enum TraceSinkKind : int { TRACE_SINK_EVENT = 1, TRACE_SINK_TEXT = 257 };
constexpr int kTraceRoutingQuery = 512;
constexpr DWORD kTraceTextRecordType = 69;

interface IModuleLogSink : public IUnknown {
    STDMETHOD(PostEvent)(int kind, void* data) PURE;
    STDMETHOD_(int, QueryRouting)(int what, int reserved) PURE;
};

// The text record handed to the sink.
struct TraceTextRecord {
    DWORD type;
    DWORD number;
    char text[1024];
};
static_assert(sizeof(TraceTextRecord) == 1032);

// The event record handed to the sink.
struct TraceEventRecord {
    DWORD code;
    DWORD zero;
};

// The conversions of a printf format joined by "|#", made at compile time.
template <size_t N>
struct TraceArgFormat {
    char text[2 * N + 1] = {};
    consteval TraceArgFormat(const char (&format)[N]) {
        size_t out = 0;
        for (size_t i = 0; i + 1 < N; ++i) {
            if (format[i] != '%') continue;
            if (format[i + 1] == '%') {
                ++i;
                continue;
            }
            if (out > 0) {
                text[out++] = '|';
                text[out++] = '#';
            }
            text[out++] = '%';
            size_t j = i + 1;
            for (; j + 1 < N; ++j) {
                char c = format[j];
                text[out++] = c;
                if ((c >= 'a' && c <= 'z' && c != 'l' && c != 'h' && c != 'z' && c != 'j' &&
                     c != 't' && c != 'q') ||
                    (c >= 'A' && c <= 'Z' && c != 'I' && c != 'L'))
                    break;
            }
            i = j;
        }
        text[out] = 0;
    }
};

// Starts with the module's trace client; safe to call any number of times.
void TraceSinkStartup();
// Level, argument format, message number, text format, then the arguments.
void TraceSinkPrint(LONG level, const char* argFormat, DWORD number, const char* format, ...);
void TracePostEvent(DWORD code);
// Whether messages go to the sink as text records.
bool TraceSinkRouting();

// A numbered message whose argument format comes from its text.
#define SINK_TRACE(level, number, format, ...)                                               \
    TraceSinkPrint((level), TraceArgFormat<sizeof(format)>(format).text, (number), (format), \
                   ##__VA_ARGS__)
