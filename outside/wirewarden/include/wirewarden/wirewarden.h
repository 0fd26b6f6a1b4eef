// Wirewarden: the outside network library. Stream jobs that fetch one URL in
// the background and serve reads from what has arrived, whole-resource fetch,
// and URL invocation with an answer callback on a library thread.
#pragma once

#include "com/com.h"
#include "win32/types.h"

// A stream job; 0 is no job. Stale or closed handles are refused (E_HANDLE).
typedef UINT_PTR HSMIJOB;

// The listener a job reports to, on the library's threads. No IUnknown part.
struct IStreamingState {
    // Event type, then one int: the failure code for failure events.
    // Answers -1 for the failure types, else 0.
    virtual int STDMETHODCALLTYPE OnStreamingEvent(int type, ...) = 0;
    virtual int STDMETHODCALLTYPE OnStreamingInfo(int code, INT_PTR value1, INT_PTR value2) = 0;
};

// Receives the medium's times (parameter 41); the second value is the duration in ms.
struct IStreamingTime {
    virtual int STDMETHODCALLTYPE OnStreamingTime(int first, int second) = 0;
};

// Events sent to IStreamingState::OnStreamingEvent.
#define SMI_EVENT_CONNECT_FAILED 1  // name look-up, connection or transfer failure
#define SMI_EVENT_REFUSED 2         // the server answered with an error status
#define SMI_EVENT_COMPLETE 4        // every byte of the resource arrived
#define SMI_EVENT_PREPARED 5        // preprocessed, and the resource's length is known

// smiReadData / smiReadDataNow codes.
#define SMI_READ_OK 0  // all the bytes asked for
// A transfer that brings no byte for the job's time-out has stalled: it fails
// and the job is lost until it is started again. A read that times out on a
// transfer still moving answers nothing yet.
#define SMI_READ_FAILED 1  // the transfer failed or stalled, or the job was exited
#define SMI_READ_END 3     // end of stream; the last bytes (maybe none) came with it
// Nothing yet, or not all: a time-out, or a read that must not wait; the
// bytes-read out tells what came.
#define SMI_READ_NOTHING 4

// smiGetDataSize: the total is not known yet.
#define SMI_E_NOT_YET_AVAILABLE static_cast<HRESULT>(0xE8000017u)

// Parameters of smiParameterOperate with a meaning in this library; every
// other code is kept and answered S_OK.
#define SMI_PARAM_TIMEOUT 5             // value: time-out in ms for connecting and blocking reads
#define SMI_PARAM_PROTOCOL_INFO_OUT 22  // value: WCHAR[1024] that receives the protocol information
#define SMI_PARAM_FLAGS 24              // value: int* that receives SMI_FLAG_* bits
#define SMI_PARAM_LIVE 25               // value: int* that receives 1 when the length is unknown
#define SMI_PARAM_TIME_SINK 41          // value: IStreamingTime*
#define SMI_PARAM_WINDOW 90             // value: bytes of a network job kept in memory (>= 256 KiB)
#define SMI_PARAM_FAILURE_OUT 91        // value: HRESULT* that receives why a lost job failed
#define SMI_FLAG_RANGES 0x4u            // the server serves byte ranges
#define SMI_FLAG_LENGTH_KNOWN 0x1000000u  // the resource's length is known

// Media kinds of smiPreprocessStreamJob (the first bytes decide).
#define SMI_KIND_UNKNOWN 0
#define SMI_KIND_WAVE 1
#define SMI_KIND_ASF 3
#define SMI_KIND_AVI 256
#define SMI_KIND_MPEG2 257
#define SMI_SUBKIND_PROGRAM_STREAM 101
#define SMI_SUBKIND_TS_188 103
#define SMI_SUBKIND_TS_192 104
#define SMI_SUBKIND_TS_204 105

// smiFetchResource status bits (a positive answer).
#define SMI_FETCH_MORE_DATA 0x100000  // the buffer is too small; grow it and call again
#define SMI_FETCH_NO_GROWTH 0x200000  // growing will not help: the library's limit is passed
#define SMI_FETCH_DOUBLE 0x400000     // the size is unknown; the caller doubles its own

// The fetch request: nine slots, numbers widened to pointer size.
struct SMI_FETCH_REQUEST {
    LPCWSTR url;
    UINT_PTR reserved1;  // 0
    UINT_PTR reserved2;  // 0
    void* data;          // receives the body
    LONGLONG* size;      // in: buffer size; out: bytes received, or bytes needed
    char* contentType;   // in: the wanted type ("text/xml", "image/*", "*/*"); out: the resource's
    UINT_PTR contentTypeSize;   // 128
    char* protocolInfo;         // optional UTF-8 protocol information out, or null
    UINT_PTR protocolInfoSize;  // 512 or 0
};

// Answer of smiInvokeUrl: the answer bytes (terminated one byte past length)
// and their length, or null and a negative failure code.
typedef int(STDMETHODCALLTYPE* SMI_INVOKE_CALLBACK)(const char* answer, int length, void* context);

extern "C" {
RAVO_API HRESULT smiFetchResource(SMI_FETCH_REQUEST* request);
RAVO_API HRESULT smiInvokeUrl(LPCWSTR url, const void* data, DWORD dataSize,
                              SMI_INVOKE_CALLBACK callback, void* context);

RAVO_API HRESULT smiInitStreamJob(HSMIJOB* job, LPCWSTR url, DWORD flags,
                                  IStreamingState* listener);
RAVO_API HRESULT smiParameterOperate(HSMIJOB job, int code, INT_PTR value);
RAVO_API HRESULT smiPreprocessStreamJob(HSMIJOB job, int* mediaKind, int* subKind);
RAVO_API HRESULT smiStartStreamJob(HSMIJOB job);
RAVO_API HRESULT smiStopStreamJob(HSMIJOB job);
RAVO_API HRESULT smiSpeedupStreamJob(HSMIJOB job);
RAVO_API HRESULT smiIsReadyToOutput(HSMIJOB job);
RAVO_API HRESULT smiNoteReadyToPlay(HSMIJOB job);
RAVO_API HRESULT smiIsStreamingLost(HSMIJOB job);
RAVO_API HRESULT smiExitStreamJob(HSMIJOB job);
RAVO_API HRESULT smiCloseStreamJob(HSMIJOB job);
// position -1 goes on from the end of the last read.
RAVO_API HRESULT smiReadData(HSMIJOB job, void* buffer, LONGLONG position, DWORD length,
                             DWORD* read);
RAVO_API HRESULT smiReadDataNow(HSMIJOB job, void* buffer, LONGLONG position, DWORD length,
                                DWORD* read);
RAVO_API HRESULT smiSetReadPosition(HSMIJOB job, LONGLONG position);
RAVO_API HRESULT smiGetDataSize(HSMIJOB job, LONGLONG* total, LONGLONG* buffered);
// The media header is the block of first bytes that the probe read; a null
// buffer answers its size, otherwise up to 'size' bytes are copied and counted.
RAVO_API HRESULT smiGetMediaHeader(HSMIJOB job, void* buffer, INT_PTR size);
RAVO_API HRESULT smiSeekStreamTime(HSMIJOB job, double milliseconds);
}
