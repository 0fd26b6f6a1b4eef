// The buffering monitor's decisions.
#include "buffer_monitor.h"

// Turns playback position and download progress into one monitor step, testing in order an early
// position, a finished download, and then the two margins.
MonitorStep DecideMonitorStep(LONGLONG positionMs, LONGLONG bufferedMs, LONGLONG totalBytes,
                              LONGLONG bufferedBytes) {
    if (positionMs < kMonitorStartMs) return MonitorStep::Go;
    if (totalBytes > 0 && bufferedBytes >= totalBytes) return MonitorStep::GoAndFinish;
    // At position 10000 it holds up to 11000 buffered, goes above 14000 and keeps the state
    // between, which prevents rapid switching.
    if (bufferedMs <= positionMs + kHoldMarginMs) return MonitorStep::Hold;
    if (bufferedMs > positionMs + kGoMarginMs) return MonitorStep::Go;
    return MonitorStep::Keep;
}

LONGLONG BufferedTimeByBytes(LONGLONG durationMs, LONGLONG totalBytes, LONGLONG bufferedBytes) {
    if (totalBytes <= 0 || durationMs <= 0 || bufferedBytes <= 0) return 0;
    // In 128 bits: a long file's duration times its size passes 63 bits.
    return static_cast<LONGLONG>(static_cast<__int128>(durationMs) * bufferedBytes / totalBytes);
}
