// The URL source filter's identifiers, interfaces and SetParameter records.
// Record words are pointer-sized.
#pragma once

#include "com/com.h"
#include "sourcecommon/base_src.h"

RAVO_DEFINE_GUID(CLSID_VqUrlSrcFilter, 0x7F0E9DC1, 0x6901, 0x4E7A, 0x80, 0x14, 0x45, 0x75, 0x2C,
                 0x49, 0xFE, 0x42);

interface IHttpSrc : public IUnknown {
    STDMETHOD(GetContentType)(int* type) PURE;
    STDMETHOD_(BYTE, IsLive)() PURE;
    STDMETHOD(SetNoDataWarnings)(int firstSeconds, int repeatSeconds) PURE;
    STDMETHOD(SetParameter)(int code, void* value) PURE;
    STDMETHOD(GetParameter)(int code, void* value) PURE;
};
RAVO_DECLARE_IID(IHttpSrc, 0x244EDE63, 0xCD9C, 0x4D3B, 0x8E, 0x37, 0xE1, 0xEE, 0x84, 0x77, 0x9A,
                 0x4E);

// Codes of IHttpSrc::SetParameter.
enum HttpSrcParameter : int {
    HTTPSRC_LOCAL_ADDRESS = 1,
    HTTPSRC_OPEN_LIST = 2,
    HTTPSRC_STREAM_DATA_LIST = 3,
    HTTPSRC_STREAM_DATA = 4,
    HTTPSRC_TIMEOUT = 5,
    HTTPSRC_STREAM_VALUE = 6,
    HTTPSRC_CONTENT_HINT = 7,
    HTTPSRC_BANDWIDTH = 8,
    HTTPSRC_SESSION_OPTION4 = 9,
    HTTPSRC_REOPEN_LIST = 258,
};

// Codes of IHttpSrc::GetParameter.
enum HttpSrcQuery : int { HTTPSRC_BANDWIDTH_LIST = 1, HTTPSRC_CURRENT_BANDWIDTH = 2 };

// One entry of the open list: eleven words.
struct HttpSrcOpenEntry {
    INT_PTR id;
    const WCHAR* url;
    const WCHAR* localAddressText;  // or null
    INT_PTR localAddress;
    INT_PTR reserved[3];
    INT_PTR option1;
    INT_PTR timeoutMs;
    const BYTE* data;  // or null
    INT_PTR dataLength;
};
static_assert(sizeof(HttpSrcOpenEntry) == 11 * sizeof(void*));

struct HttpSrcOpenList {
    INT_PTR count;
    const HttpSrcOpenEntry* entries;
};

// One entry of the stream data list, and the record of code 4.
struct HttpSrcStreamData {
    INT_PTR id;
    INT_PTR timeoutMs;
    const BYTE* data;
    INT_PTR dataLength;
};

struct HttpSrcStreamDataList {
    INT_PTR count;
    const HttpSrcStreamData* entries;
};

struct HttpSrcBandwidthList {
    int* values;
    int count;
};
