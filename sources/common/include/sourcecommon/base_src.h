// The capabilities interface that every URL source filter answers.
#pragma once

#include "com/com.h"

interface IBaseSrc : public IUnknown {
    STDMETHOD(GetCapabilities)(int* caps) PURE;
    STDMETHOD(GetDuration)(LONGLONG* duration) PURE;
    STDMETHOD(Seek)
    (LONGLONG time, LONGLONG* resultTime, LONGLONG* resultPosition, int* seekMode) PURE;
};
RAVO_DECLARE_IID(IBaseSrc, 0x227A47D8, 0x41DC, 0x4CA0, 0x8A, 0x34, 0x59, 0x26, 0xA7, 0x3F, 0x5E,
                 0x10);
