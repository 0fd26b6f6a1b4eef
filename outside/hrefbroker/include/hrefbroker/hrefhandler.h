// The RTSP/RTP/UDP session object of Hrefbroker and its one export. It is no
// COM object: the slot order below is the contract with its callers.
#pragma once

#include "win32/types.h"

// Data types handed to the push callback.
enum HrefDataType : unsigned {
    HREF_DATA_STREAM = 0,
    HREF_DATA_STREAM_ALT = 0x01000000u,
    HREF_DATA_VIDEO_RTP = 0x01010000u,
    HREF_DATA_AUDIO_RTP = 0x02010000u,
    HREF_DATA_VIDEO_RTCP = 0x01020000u,
    HREF_DATA_AUDIO_RTCP = 0x02020000u,
};

// Answers of Read.
enum HrefReadStatus : int {
    HREF_READ_OK = 0,
    HREF_READ_ENDED = 3,
    HREF_READ_NO_DATA = 4,
    HREF_READ_STOPPED = 5,
    HREF_READ_STOPPED_ALT = 8,
};

// Output modes of SetOutputDataMethod.
enum HrefOutputMode : int { HREF_OUTPUT_PUSH = 1, HREF_OUTPUT_PULL = 2 };

// 0 goes on, 1 pauses delivery until Resume; a negative length ends the stream in error.
typedef int (*PFN_HrefDataCallback)(const BYTE* data, int length, unsigned dataType, void* context);

class IHrefhandler {
public:
    virtual int Reserved0() = 0;
    virtual int Release() = 0;
    virtual int Open(const char* url, int reserved) = 0;
    virtual int OpenEx(const char* videoUrl, const char* audioUrl, int reserved) = 0;
    virtual int Close() = 0;
    virtual int GetSDPInfo(char* buffer, int size, int* length) = 0;
    virtual int Reserved6() = 0;
    virtual int Start(LONGLONG startMs, LONGLONG stopMs, LONGLONG* actualStartMs, void* reserved,
                      int flags) = 0;
    virtual int Stop() = 0;
    virtual int Reserved9() = 0;
    virtual int Resume() = 0;
    virtual int SetOutputDataMethod(int mode, PFN_HrefDataCallback callback, void* context) = 0;
    virtual int Read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* read, int flag) = 0;
    virtual int GetDuration(LONGLONG* ms) = 0;
    virtual int Size(LONGLONG* total, LONGLONG* available, int reserved) = 0;
    virtual int Reserved15() = 0;
    virtual int SetTimeout(int ms) = 0;
    virtual int GetMediaKind(int* kind, int* subKind) = 0;
    virtual int GetSeekType() = 0;
    virtual int SpecifyLocalIPAddress(int address) = 0;
    virtual int IsLive() = 0;
    virtual int SetOption(int code, void* value) = 0;

protected:
    IHrefhandler() = default;
    ~IHrefhandler() = default;
};

typedef IHrefhandler* (*PFN_auiCreateHrefhandler)();
// The export, for callers that link the library.
extern "C" IHrefhandler* auiCreateHrefhandler();
