// The optional outside debug-log component that trace clients print to.
#pragma once

#include <cstdarg>

#include "com/com.h"

RAVO_DEFINE_GUID(CLSID_RavoModuleLog, 0x28C52B68, 0x23D6, 0x44CE, 0xB9, 0x23, 0xB6, 0xE5, 0x1F,
                 0xF4, 0x7D, 0xB2);

interface IModuleLog : public IUnknown {
    STDMETHOD(RegisterModule)(LPCWSTR moduleName, LONG* level) PURE;
    STDMETHOD(PrintW)(LONG level, LPCWSTR format, va_list args) PURE;
    STDMETHOD(PrintV)(LONG level, const char* format, va_list args) PURE;
    STDMETHOD(PrintExW)(LONG level, LPCWSTR format, va_list args) PURE;
    STDMETHOD(PrintExV)(LONG level, const char* format, va_list args) PURE;
    STDMETHOD(UnregisterModule)() PURE;
};
RAVO_DECLARE_IID(IModuleLog, 0x16389917, 0x8111, 0x474D, 0xB0, 0x3B, 0x0F, 0x34, 0xB1, 0x72, 0x59,
                 0x9E);

// A second interface two modules ask for; the log component need not offer it.
RAVO_DEFINE_GUID(IID_IModuleLogSink, 0x34389945, 0x8111, 0x144D, 0xB0, 0x12, 0x67, 0x54, 0x36, 0x16,
                 0x67, 0x93);
