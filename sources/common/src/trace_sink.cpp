// The trace sink on top of the module's trace client.
#include "sourcecommon/trace_sink.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "baseclasses/trace.h"
#include "interfaces/modulelog.h"
#include "win32/text.h"

namespace {

// Delivers trace text and events to the module's logger, or to its sink interface when that asks
// for routing. Attach and Detach, set as hooks on the trace client, keep g_sink in step with the
// current logger. Printing and posting both call TraceSinkStartup first, so callers need no setup
// of their own. Changes to the sink are made under g_sinkLock.
std::mutex g_sinkLock;
static_assert(std::is_trivially_destructible_v<std::mutex>, "no exit-time destructor");
std::atomic<IModuleLogSink*> g_sink{nullptr};
std::atomic<bool> g_routing{false};
std::atomic<bool> g_hooked{false};
IModuleLog* g_attachedTo = nullptr;

void Attach(IModuleLog* logger) {
    std::lock_guard<std::mutex> g(g_sinkLock);
    if (IModuleLogSink* old = g_sink.exchange(nullptr)) old->Release();
    g_routing = false;
    // Kept only for comparison in TraceSinkStartup; no reference is taken on the logger.
    g_attachedTo = logger;
    IModuleLogSink* sink = nullptr;
    if (logger &&
        SUCCEEDED(logger->QueryInterface(IID_IModuleLogSink, reinterpret_cast<void**>(&sink))) &&
        sink) {
        // Routing is asked once per attachment and cached, so a later change of the sink's answer
        // goes unnoticed until the next one.
        g_routing = sink->QueryRouting(kTraceRoutingQuery, 0) > 0;
        g_sink = sink;
    }
}

void Detach(IModuleLog*) {
    std::lock_guard<std::mutex> g(g_sinkLock);
    if (IModuleLogSink* old = g_sink.exchange(nullptr)) old->Release();
    g_routing = false;
    g_attachedTo = nullptr;
}

}  // namespace

void TraceSinkStartup() {
    if (!g_hooked.exchange(true)) TraceSetHooks(Attach, Detach);
    IModuleLog* logger = TraceGetLogger();
    bool attached;
    {
        // The lock is given up before Attach, which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> g(g_sinkLock);
        attached = g_attachedTo == logger;
    }
    // The client may have started before the hooks were set.
    if (logger && !attached) Attach(logger);
}

bool TraceSinkRouting() { return g_routing.load(); }

// The variable arguments are read with argFormat when routing and with format otherwise, so they
// must suit both strings.
void TraceSinkPrint(LONG level, const char* argFormat, DWORD number, const char* format, ...) {
    TraceSinkStartup();
    if (level > TraceGetLevel()) return;
    va_list args;
    va_start(args, format);
    if (g_routing.load()) {
        // Holding the lock through PostEvent keeps Detach from releasing the sink during the call,
        // so the sink must not trace through this function from there.
        std::lock_guard<std::mutex> g(g_sinkLock);
        if (IModuleLogSink* sink = g_sink.load()) {
            TraceTextRecord record;
            std::memset(&record, 0, sizeof record);
            record.type = kTraceTextRecordType;
            record.number = number;
            win32::FormatV(record.text, sizeof record.text, argFormat, args);
            sink->PostEvent(TRACE_SINK_TEXT, &record);
        }
    } else if (IModuleLog* logger = TraceGetLogger()) {
        logger->PrintV(level, format, args);
    }
    va_end(args);
}

// Ignores the trace level and the routing state, and uses a sink reference of its own that it
// releases at the end.
void TracePostEvent(DWORD code) {
    TraceSinkStartup();
    IModuleLog* logger = TraceGetLogger();
    if (!logger) return;
    IModuleLogSink* sink = nullptr;
    if (FAILED(logger->QueryInterface(IID_IModuleLogSink, reinterpret_cast<void**>(&sink))) ||
        !sink)
        return;
    TraceEventRecord record = {code, 0};
    sink->PostEvent(TRACE_SINK_EVENT, &record);
    sink->Release();
}
