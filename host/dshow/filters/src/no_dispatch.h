// The automation half of a control interface, which the stand-ins do not
// offer: every IDispatch call answers E_NOTIMPL.
#pragma once

#include "dshow/dshow.h"

template <class I>
class CNoDispatch : public I {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
        if (pctinfo) *pctinfo = 0;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetTypeInfo(UINT, DWORD, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, OLECHAR**, UINT, DWORD, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, DWORD, WORD, tagDISPPARAMS*, tagVARIANT*, tagEXCEPINFO*,
                        UINT*) override {
        return E_NOTIMPL;
    }
};
