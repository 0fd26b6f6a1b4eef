// Relayfeed: the HTTP push source. Its identifiers and the interfaces of its
// output pin.
#pragma once

#include "com/com.h"
#include "sourcecommon/media_streaming.h"

RAVO_DEFINE_GUID(CLSID_RelayfeedPushSource, 0xD360256B, 0x1003, 0x40D5, 0x85, 0xBB, 0x02, 0x70,
                 0x6B, 0xBF, 0x4E, 0xFF);

interface IPushHttpSrc : public IUnknown {
    STDMETHOD(SetDuration)(LONGLONG duration) PURE;
    STDMETHOD(ReadAtPos)(LONGLONG position, LONG size, BYTE* buffer, DWORD* actual) PURE;
    STDMETHOD(SetMediaKind)(int kind, int subKind) PURE;
};
RAVO_DECLARE_IID(IPushHttpSrc, 0x0008E2C9, 0x0040, 0x439C, 0xAE, 0x06, 0xAD, 0x65, 0x52, 0x82, 0xF9,
                 0x43);

interface IDTCPIP_API : public IUnknown {
    STDMETHOD(Set_Dtct_IP_Port)(const char* host, int port) PURE;
};
RAVO_DECLARE_IID(IDTCPIP_API, 0xF7814D23, 0x0F65, 0x4D40, 0xA3, 0x2E, 0x8C, 0xFC, 0x3F, 0x88, 0xCB,
                 0x0C);

// The kinds the pin finds in the first bytes.
enum PushStreamKind : int {
    PUSH_KIND_NONE = 0,
    PUSH_KIND_TRANSPORT = 1,
    PUSH_KIND_PROGRAM = 2,
    PUSH_KIND_ASF = 3,
};
