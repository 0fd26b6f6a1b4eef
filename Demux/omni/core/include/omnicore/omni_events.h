// The numbered events the demultiplexer posts to the logger component.
#pragma once

#include "win32/types.h"

namespace omni {

enum OmniEvent : DWORD {
    OMNI_EVENT_LIVE_TIMEOUT = 0x20003,
    OMNI_EVENT_REBASED = 0x20004,
    OMNI_EVENT_CUTOFF = 0x20009,
    OMNI_EVENT_RESET = 0x2000A,
    OMNI_EVENT_QUEUE_BUSY = 0x2000D,
    OMNI_EVENT_QUEUE_NOT_BUSY = 0x2000E,
    OMNI_EVENT_NO_LIBRARY_ENTRY = 0x80020002u,
    OMNI_EVENT_READ_ERROR = 0x80020005u,
    // Live / not live pairs.
    OMNI_EVENT_TYPE_LIVE = 0x20000,
    OMNI_EVENT_TYPE = 0x80020000u,
    OMNI_EVENT_OPEN_LIVE = 0x20006,
    OMNI_EVENT_OPEN = 0x80020006u,
    OMNI_EVENT_STREAM_INFO_LIVE = 0x20007,
    OMNI_EVENT_STREAM_INFO = 0x80020007u,
    OMNI_EVENT_NO_STREAMS_LIVE = 0x20008,
    OMNI_EVENT_NO_STREAMS = 0x80020008u,
};

}  // namespace omni
