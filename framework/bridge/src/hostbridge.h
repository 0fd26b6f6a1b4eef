// The sub-manager that answers the component manager's interface from the
// host's filter registration.
#pragma once

#include "baseclasses/combase.h"
#include "dshow/mapper.h"

RAVO_DEFINE_GUID(CLSID_Hostbridge, 0xA3BE05D5, 0xF3D5, 0x4E96, 0xA3, 0x1F, 0x29, 0xC7, 0x22, 0x4E,
                 0x18, 0x1C);

// Implements IRavoledger on top of CUnknown. The constructor is private, so code outside the class
// gets an object through the static CreateInstance, which the module's class table names as its
// factory. The second CreateInstance is the interface method and makes filters, not bridges.
class CHostbridge : public IRavoledger, public CUnknown {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CHostbridge() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The register file and component name and path methods return S_OK and leave the buffer and
    // length as they were, so S_OK does not mean that a text was written.
    STDMETHODIMP SetRegisterFile(LPCWSTR path) override;
    STDMETHODIMP GetRegisterFile(LPWSTR buffer, DWORD* length) override;
    STDMETHODIMP CreateInstance(CLSID clsid, LPCWSTR displayName, IUnknown* outer, DWORD context,
                                REFIID riid, void** ppv) override;
    STDMETHODIMP GetComponentName(CLSID clsid, LPCWSTR displayName, LPWSTR buffer,
                                  DWORD* length) override;
    STDMETHODIMP GetComponentPath(CLSID clsid, LPCWSTR displayName, LPWSTR buffer,
                                  DWORD* length) override;
    // When nothing matches, this gives S_OK and a null enumerator, while EnumCategoryComponents
    // gives S_FALSE and null. Callers have to test the pointer, not only the result.
    STDMETHODIMP EnumMatchingComponents(DWORD flags, BOOL exactMatch, DWORD minMerit,
                                        BOOL inputNeeded, DWORD inputTypeCount,
                                        const GUID* inputTypes, BOOL outputNeeded,
                                        DWORD outputTypeCount, const GUID* outputTypes,
                                        IRavoEnumComponent** ppEnum) override;
    STDMETHODIMP EnumSourceComponents(LPCWSTR url, IRavoEnumComponent** ppEnum, GUID* majorType,
                                      GUID* subtype, DWORD* flags) override;
    STDMETHODIMP EnumCategoryComponents(GUID category, DWORD value,
                                        IRavoEnumComponent** ppEnum) override;
    // Drops one reference to the object itself, so a caller that goes on using the bridge needs a
    // reference of its own.
    STDMETHODIMP Save() override;

private:
    CHostbridge(LPUNKNOWN pUnk, HRESULT* phr);
    HRESULT CreateThroughDmo(REFCLSID clsid, LPCWSTR displayName, DWORD context, REFIID riid,
                             void** ppv);

    HRESULT m_hrComInit;
    IFilterMapper2* m_pMapper;
};
