// IDispatch in its standard slot order. The type-information records are
// declared with the automation layer; the dual interfaces that only refuse
// automation need the slots, not the records.
#pragma once

#include "com/com.h"

typedef LONG DISPID;
interface ITypeInfo;
struct tagDISPPARAMS;
struct tagVARIANT;
struct tagEXCEPINFO;

interface IDispatch : public IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, DWORD lcid, ITypeInfo** ppTInfo) PURE;
    STDMETHOD(GetIDsOfNames)
    (REFIID riid, OLECHAR** rgszNames, UINT cNames, DWORD lcid, DISPID* rgDispId) PURE;
    STDMETHOD(Invoke)
    (DISPID dispIdMember, REFIID riid, DWORD lcid, WORD wFlags, tagDISPPARAMS* pDispParams,
     tagVARIANT* pVarResult, tagEXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;
};
RAVO_DECLARE_IID(IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x46);
