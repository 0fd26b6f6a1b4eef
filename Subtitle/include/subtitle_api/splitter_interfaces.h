// The subtitle splitter's control interfaces and the flush notice it sends
// to a decoder that answers ISubtitleDecoderSpecial.
#pragma once

#include "dshow/dshow.h"

// Declares the COM contracts between a subtitle splitter, the code that controls it and the
// decoder it notifies of a flush. Callers reach methods by their position in the interface, so
// reordering them or inserting one breaks binaries built against the old layout.
interface ISubtitleSplitter : public IUnknown {
    STDMETHOD(Init)
    (REFERENCE_TIME llReftime, REFERENCE_TIME llDuration, double dPlayRate, double dFrameRate) PURE;
    STDMETHOD(SetNewSegment)
    (REFERENCE_TIME time, REFERENCE_TIME duration, double rate, double frameRate) PURE;
    STDMETHOD(SetTimeOffset)(LONG milliseconds) PURE;
    STDMETHOD(GetProperty)(LONG id, LONG value, void* pData) PURE;
    STDMETHOD(SetProperty)(LONG id, void* pData, LONG value) PURE;
};
RAVO_DECLARE_IID(ISubtitleSplitter, 0xFA69DF40, 0x3657, 0x49E2, 0x83, 0xD4, 0x93, 0x05, 0xF1, 0xA8,
                 0xDA, 0xCC);

// Adds no methods; its separate identifier lets QueryInterface tell the two apart.
interface ISubtitleSplitter2 : public ISubtitleSplitter {};
RAVO_DECLARE_IID(ISubtitleSplitter2, 0x46379F5C, 0xB418, 0x4C4F, 0xA9, 0x51, 0xE1, 0x68, 0xFB, 0x4A,
                 0xBE, 0x4E);

// The two notices bracket a flush, begin before end.
interface ISubtitleDecoderSpecial : public IUnknown {
    STDMETHOD(NotifyBeginFlush)() PURE;
    STDMETHOD(NotifyEndFlush)() PURE;
};
RAVO_DECLARE_IID(ISubtitleDecoderSpecial, 0xC108FCBC, 0xC443, 0x4AFE, 0xB0, 0x02, 0x55, 0xA9, 0x39,
                 0xD8, 0x86, 0x47);
