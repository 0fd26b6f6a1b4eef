// The buffering monitor's decision for one cycle, in milliseconds and bytes.
#pragma once

#include "win32/types.h"

enum class MonitorStep {
    Go,           // let the graph run
    GoAndFinish,  // everything is buffered: run, report and end the monitor
    Hold,         // pause the graph and speed the job up
    Keep,         // leave the graph as it is
};

constexpr LONGLONG kMonitorStartMs = 1000;  // never hold this early in playback
constexpr LONGLONG kHoldMarginMs = 1000;
constexpr LONGLONG kGoMarginMs = 4000;

// A total of 0 is an unknown length, never a finished download.
MonitorStep DecideMonitorStep(LONGLONG positionMs, LONGLONG bufferedMs, LONGLONG totalBytes,
                              LONGLONG bufferedBytes);

// The buffered time without help from the splitter: duration x buffered / total.
LONGLONG BufferedTimeByBytes(LONGLONG durationMs, LONGLONG totalBytes, LONGLONG bufferedBytes);
