// A component manager for test fakes to build on: lookups and lists are not
// implemented, the file calls succeed. A fake adds IUnknown, CreateInstance
// and whatever else its test needs.
#pragma once

#include "interfaces/ravoledger.h"

namespace testsupport {

class StubLedger : public IRavoledger {
public:
    STDMETHODIMP SetRegisterFile(LPCWSTR) override { return S_OK; }
    STDMETHODIMP GetRegisterFile(LPWSTR, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetComponentName(CLSID, LPCWSTR, LPWSTR, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetComponentPath(CLSID, LPCWSTR, LPWSTR, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumMatchingComponents(DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*, BOOL, DWORD,
                                        const GUID*, IRavoEnumComponent**) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP EnumSourceComponents(LPCWSTR, IRavoEnumComponent**, GUID*, GUID*,
                                      DWORD*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP EnumCategoryComponents(GUID, DWORD, IRavoEnumComponent**) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Save() override { return S_OK; }
};

}  // namespace testsupport
