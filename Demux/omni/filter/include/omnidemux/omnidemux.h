// The general demultiplexer's class, its parameter interface and the records
// callers hand it. Records keep their field order; pointer slots are pointer-sized.
#pragma once

#include "dshow/dshow.h"

RAVO_DEFINE_GUID(CLSID_VelOmnidemux, 0x81BC7D0A, 0x2154, 0x427D, 0xB6, 0xDC, 0x87, 0x89, 0x29, 0xD2,
                 0xA9, 0x95);

// Parameter codes of IOmnidemux.
enum OmnidemuxParam : int {
    OD_SET_LIVE = 1,
    OD_SET_TIMEOUT = 2,
    OD_PROGRAM_INFO = 3,
    OD_SWITCH_PROGRAM = 4,
    OD_STREAM_INFO = 5,
    OD_SET_TIME_SINK = 6,
    OD_SET_AUDIO_BASED = 7,
    OD_SET_BACKUP = 8,
    OD_SET_WALLCLOCK_GAP = 9,
    OD_SET_LOCAL_ADDR = 10,
    OD_SET_CUTOFF = 11,
    OD_RESET_ENGINE = 12,
    OD_SET_UDP_MULTI_FILE = 13,
    OD_SET_DISCARD_USELESS = 14,
    OD_SET_URL_SWITCH = 15,
    OD_SET_URL = 16,
    OD_SET_BACKUP_EX = 17,
    OD_SET_BACKUP_INFINITE = 18,
};

interface IOmnidemux : public IUnknown {
    STDMETHOD(SetParameter)(int code, void* value) PURE;
    STDMETHOD(GetParameter)(int code, void** value) PURE;
};
RAVO_DECLARE_IID(IOmnidemux, 0xB2B1A59E, 0x5959, 0x46B8, 0xB6, 0xC6, 0x74, 0x84, 0x47, 0x22, 0xA3,
                 0x18);

// A source the filter can open: the primary source and each backup. Owned
// texts; the reserved words stay 0.
struct OmnidemuxSourceNode {
    char* url;
    INT32 nIndex;  // program number
    INT32 dwProgramID;
    INT32 videoPid;
    INT32 audioPid;
    INT32 subtitlePid;
    char* localAddr;  // or null
    INT32 reserved[8];
    OmnidemuxSourceNode* next;
};

// Parameter 8's records, chained by the caller.
struct OmnidemuxBackupAddress {
    char* url;
    INT32 nIndex;
    INT32 dwProgramID;
    INT32 videoPid;
    INT32 audioPid;
    INT32 subtitlePid;
    OmnidemuxBackupAddress* next;
};

// Parameter 17's records carry a local address: the source node's layout.
using OmnidemuxBackupAddressEx = OmnidemuxSourceNode;

// The caller's time sink (parameter 6): three slots the filter never calls,
// then the two notices.
interface IOmnidemuxTimeSink : public IUnknown {
    STDMETHOD(Reserved1)() PURE;
    STDMETHOD(Reserved2)() PURE;
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(NotifyStartTime)(const LONGLONG* start) PURE;
    STDMETHOD(NotifyTimeOffset)(LONGLONG time) PURE;
};
