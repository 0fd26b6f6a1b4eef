// The MPEG-2 demultiplexer's pin interface, which other demultiplexers offer too.
#pragma once

#include "dshow/dshow.h"

interface IMpeg2Demultiplexer : public IUnknown {
    STDMETHOD(CreateOutputPin)(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName, IPin** ppIPin) PURE;
    STDMETHOD(SetOutputPinMediaType)(LPWSTR pszPinName, AM_MEDIA_TYPE* pMediaType) PURE;
    STDMETHOD(DeleteOutputPin)(LPWSTR pszPinName) PURE;
};
RAVO_DECLARE_IID(IMpeg2Demultiplexer, 0x436EEE9C, 0x264F, 0x4242, 0x90, 0xE1, 0x4E, 0x33, 0x0C,
                 0x10, 0x75, 0x12);
