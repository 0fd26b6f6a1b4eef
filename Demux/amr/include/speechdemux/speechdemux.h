// The AMR-NB / LPCM splitter's identity, its output subtype and its
// parameter interface, for the control and the tests.
#pragma once

#include "dshow/dshow.h"

// "Velquin AMR/LPCM Splitter".
RAVO_DEFINE_GUID(CLSID_VelAmrPcmSplitter, 0x0ABA1910, 0x9B72, 0x4FB7, 0xA2, 0x97, 0xBE, 0x38, 0x7E,
                 0x53, 0x28, 0x72);
// AMR-NB frames as stored in a file (the decoder finds the frame bounds).
RAVO_DEFINE_GUID(MEDIASUBTYPE_VelAmrNb, 0xAA5E0668, 0x2F56, 0x48DA, 0x9E, 0x30, 0x4F, 0x43, 0x27,
                 0x0A, 0x00, 0xB1);

enum AmrPcmMode : int { kAmrPcmModeNone = 0, kAmrPcmModeAmr = 1, kAmrPcmModeLpcm = 2 };

// The LPCM layout SetMode takes.
struct AmrPcmFormat {
    SHORT channels;
    SHORT bitsPerSample;
    INT32 sampleRate;
};
static_assert(sizeof(AmrPcmFormat) == 8);

interface IAmrPcmSplitter : public IUnknown {
    STDMETHOD(Reserved)(int value) PURE;
    STDMETHOD(GetMode)(int* mode) PURE;
    STDMETHOD(GetTotalLength)(LONGLONG* length) PURE;
    // Mode 2 (LPCM) with its layout and byte length, before the input
    // connects; mode 1 leaves the mode to recognition at connection.
    STDMETHOD(SetMode)(int mode, const AmrPcmFormat* format, LONGLONG totalLength) PURE;
};
RAVO_DECLARE_IID(IAmrPcmSplitter, 0xA072DD6B, 0x0EC2, 0x430E, 0x87, 0xD6, 0xF3, 0xF6, 0x35, 0x82,
                 0x38, 0x21);
