// Linkfetch: the stream-job URL source. Its identifiers, and the callbacks of
// the buffering monitor that the control and the downstream splitter answer.
#pragma once

#include "com/com.h"
#include "sourcecommon/base_src.h"
#include "sourcecommon/media_streaming.h"

RAVO_DEFINE_GUID(CLSID_LinkfetchSource, 0x9BBF23B8, 0xBDA9, 0x4501, 0x83, 0x81, 0x9A, 0x7A, 0xA8,
                 0x3E, 0x92, 0x3F);

// Listener events the buffering monitor sends.
enum StreamingMonitorEvent : int { STREAMING_EVENT_HOLD = 51, STREAMING_EVENT_GO = 52 };

// IBaseSrc::GetCapabilities of the stream-job source.
enum LinkfetchCaps : int { LINKFETCH_CAPS = 0x100, LINKFETCH_CAPS_LIVE = 0x101 };

// A new filter as the class factory makes it, for tools that link the
// filter library instead of loading the module.
class CUnknown;
CUnknown* CreateLinkfetchSource(LPUNKNOWN outer, HRESULT* phr);
