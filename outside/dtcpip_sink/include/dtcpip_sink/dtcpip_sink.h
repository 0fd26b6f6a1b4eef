// The DTCP-IP sink library as the push source calls it: one sink object with
// numbered operations, each answering 0 on success. This stand-in runs a toy
// key exchange with a loopback peer and a toy cipher; it holds no real key.
#pragma once

#include "win32/types.h"

typedef void* HDTCPAKE;
typedef void* HDTCPDEPACKETER;

struct IDtcpipSink {
    virtual int Release() = 0;       // 0: frees the sink
    virtual int Reserved1() = 0;     // 1
    virtual int dtcp_startup() = 0;  // 2
    virtual int dtcp_cleanup() = 0;  // 3
    // 4: authentication and key exchange with the source at host:port.
    virtual int dtcp_sink_do_ake_synch(const char* host, unsigned short port, int synch,
                                       HDTCPAKE* ake) = 0;
    virtual int dtcp_sink_close_ake(HDTCPAKE ake) = 0;                                       // 5
    virtual int dtcp_sink_create_depacketer(HDTCPAKE ake, HDTCPDEPACKETER* depacketer) = 0;  // 6
    // 7: decrypts whole cipher blocks, leaving under 16 bytes unconsumed;
    // in place when input and output are the same buffer.
    virtual int dtcp_sink_depacketize(HDTCPDEPACKETER depacketer, BYTE* input, int inputLength,
                                      BYTE* output, int* outputLength, int* consumed) = 0;
    virtual int Reserved8() = 0;                                               // 8
    virtual int dtcp_sink_destroy_depacketer(HDTCPDEPACKETER depacketer) = 0;  // 9
};

typedef int (*PFN_CreateDtcpipSink)(IDtcpipSink** sink);

// Answers of the sink besides 0.
enum DtcpResult : int {
    DTCP_END_OF_STREAM = 38,  // the peer marked the end
    DTCP_E_FAILED = -1,
    DTCP_E_REFUSED = -2,  // the peer refused the exchange
    DTCP_E_TIMEOUT = -3,  // no answer within 5 s
    DTCP_E_BAD_FRAME = -4,
};

// The toy wire format: a 14-byte frame header, then the payload padded to 16.
constexpr int kDtcpFrameHeader = 14;
constexpr int kDtcpBlock = 16;
