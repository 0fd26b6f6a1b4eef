// The engine's trace: the filter hands it its trace client.
#pragma once

namespace rtp {

using RtpTraceHook = void (*)(int level, const char* text);
void SetRtpTraceHook(RtpTraceHook hook);
void RtpTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace rtp
