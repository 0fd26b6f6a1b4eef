// The RTP/RTSP source-splitter's identifiers, its control interface and
// the stream records it answers. Record words are pointer-sized.
#pragma once

#include "com/com.h"

RAVO_DEFINE_GUID(CLSID_VelPacketdemux, 0x5C06ED74, 0xC648, 0x4174, 0xAE, 0x85, 0x1E, 0x19, 0x91,
                 0x66, 0xB4, 0xC1);

struct RtpTrackInfo {
    INT_PTR trackNumber;  // from 1
    INT_PTR reserved1;
    INT_PTR reserved2;
    INT_PTR streamType;  // 101 video, the audio stream type
    INT_PTR reserved4;
    INT_PTR reserved5;
    RtpTrackInfo* next;
};

struct RtpProgramInfo {
    INT_PTR reserved0;
    INT_PTR one;
    INT_PTR reserved2;
    INT_PTR reserved3;
    RtpTrackInfo* firstTrack;
    INT_PTR reserved5;
};

// Answers of GetPayloadType.
enum RtpPayloadKind : int { RTP_PAYLOAD_TS = 1, RTP_PAYLOAD_ES = 2, RTP_PAYLOAD_PS = 3 };
// The one code GetStreamInfo answers.
constexpr int kRtpStreamInfoProgram = 15;

interface IRTPControl : public IUnknown {
    STDMETHOD(GetPayloadType)(int* type) PURE;
    STDMETHOD(NotImplemented)(INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d, INT_PTR e) PURE;
    STDMETHOD(NoOperation)(INT_PTR a) PURE;
    STDMETHOD(GetStreamInfo)(int code, RtpProgramInfo** info) PURE;
    STDMETHOD(LoadSDP)(LPCOLESTR fileName, LPCOLESTR localAddress) PURE;
};
RAVO_DECLARE_IID(IRTPControl, 0x5511AECD, 0x05AE, 0x490D, 0xA9, 0x76, 0xE7, 0x59, 0x17, 0x1F, 0xC8,
                 0x79);
