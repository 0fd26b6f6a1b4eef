/*
 * Formats trace messages and passes them with their level to one process-wide hook; without a hook
 * nothing is formatted, and text beyond 1023 characters is cut.
 */
#include "rtpengine/rtp_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace rtp {

namespace {
std::atomic<RtpTraceHook> g_hook{nullptr};
}

void SetRtpTraceHook(RtpTraceHook hook) { g_hook = hook; }

void RtpTrace(int level, const char* format, ...) {
    RtpTraceHook hook = g_hook.load();
    if (!hook) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hook(level, text);
}

}  // namespace rtp
