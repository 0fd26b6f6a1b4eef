// Property bags: named values read and written as VARIANTs.
#pragma once

#include "com/variant.h"

interface IErrorLog;

interface IPropertyBag : public IUnknown {
    // A VT_EMPTY variant takes the stored type; another type asks for that
    // type (DISP_E_TYPEMISMATCH when the value cannot be given as it).
    STDMETHOD(Read)(LPCOLESTR name, VARIANT* value, IErrorLog* log) PURE;
    STDMETHOD(Write)(LPCOLESTR name, VARIANT* value) PURE;
};
RAVO_DECLARE_IID(IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
                 0x51);
