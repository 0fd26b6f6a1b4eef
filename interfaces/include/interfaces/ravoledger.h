// The component manager's interfaces, its enumerator and item record, and the
// category identifiers. Every framework module is built against these.
#pragma once

#include "com/com.h"
#include "dshow/guids.h"

// The manager's own results.
#define RAVO_E_REGFILE_PARSE static_cast<HRESULT>(0x80001009u)
#define RAVO_E_REGFILE_OPEN static_cast<HRESULT>(0x8000100Au)
#define RAVO_E_NO_REGISTER_INFO static_cast<HRESULT>(0x8000100Cu)
#define RAVO_E_BUFFER_TOO_SMALL static_cast<HRESULT>(0x8000100Eu)

RAVO_DEFINE_GUID(CATID_RavoComponent, 0x2FDD3692, 0xD1EA, 0x402A, 0x88, 0xFD, 0x3B, 0xE0, 0xDF,
                 0xB0, 0xE1, 0x44);
RAVO_DEFINE_GUID(CATID_RavoSubManager, 0x9A3A0FFF, 0x3059, 0x43BB, 0x94, 0x38, 0x72, 0x12, 0x9D,
                 0x2C, 0x3B, 0x6C);
// CLSID_ActiveMovieCategories comes from dshow/guids.h.

// One component as a query reports it. The item and its description are
// Ravo_Malloc blocks owned by the receiver (Ravo_Free, description first).
struct RavoComponentItem {
    GUID clsid;
    WCHAR* description;
    GUID category;
    DWORD merit;
};

// Never queried by identifier: its QueryInterface hands out itself.
interface IRavoEnumComponent : public IUnknown {
    STDMETHOD(Clone)(IRavoEnumComponent** ppEnum) PURE;
    STDMETHOD(Next)(ULONG count, RavoComponentItem** items, ULONG* fetched) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
};

interface IRavoRegister : public IUnknown {
    STDMETHOD(SetRegisterFile)(LPCWSTR path) PURE;
    STDMETHOD(GetRegisterFile)(LPWSTR buffer, DWORD* length) PURE;
    STDMETHOD(Register)(LPCWSTR dllPath) PURE;
    STDMETHOD(Unregister)(LPCWSTR dllPath) PURE;
    STDMETHOD(Save)() PURE;
};
RAVO_DECLARE_IID(IRavoRegister, 0x205250EE, 0x36C4, 0x406E, 0x9F, 0xD9, 0x92, 0xFA, 0x4F, 0xCA,
                 0xCD, 0xD1);

// Input and output types are arrays of (major type, subtype) pairs:
// 2 x count GUIDs.
interface IRavoledger : public IUnknown {
    STDMETHOD(SetRegisterFile)(LPCWSTR path) PURE;
    STDMETHOD(GetRegisterFile)(LPWSTR buffer, DWORD* length) PURE;
    STDMETHOD(CreateInstance)
    (CLSID clsid, LPCWSTR displayName, IUnknown* outer, DWORD context, REFIID riid,
     void** ppv) PURE;
    STDMETHOD(GetComponentName)
    (CLSID clsid, LPCWSTR displayName, LPWSTR buffer, DWORD* length) PURE;
    STDMETHOD(GetComponentPath)
    (CLSID clsid, LPCWSTR displayName, LPWSTR buffer, DWORD* length) PURE;
    STDMETHOD(EnumMatchingComponents)
    (DWORD flags, BOOL exactMatch, DWORD minMerit, BOOL inputNeeded, DWORD inputTypeCount,
     const GUID* inputTypes, BOOL outputNeeded, DWORD outputTypeCount, const GUID* outputTypes,
     IRavoEnumComponent** ppEnum) PURE;
    STDMETHOD(EnumSourceComponents)
    (LPCWSTR url, IRavoEnumComponent** ppEnum, GUID* majorType, GUID* subtype, DWORD* flags) PURE;
    STDMETHOD(EnumCategoryComponents)(GUID category, DWORD value, IRavoEnumComponent** ppEnum) PURE;
    STDMETHOD(Save)() PURE;
};
RAVO_DECLARE_IID(IRavoledger, 0x597740F9, 0xAF06, 0x4812, 0xA9, 0x52, 0x9C, 0x9B, 0x77, 0xEA, 0x9B,
                 0x9F);

interface IRavoCOMReader : public IUnknown {
    STDMETHOD(SetRegisterFile)(LPCWSTR path) PURE;
    STDMETHOD(GetRegisterFile)(LPWSTR buffer, DWORD* length) PURE;
    STDMETHOD(EnumAllComponents)(IRavoEnumComponent** ppEnum) PURE;
    STDMETHOD(GetComponentText)
    (CLSID clsid, LPCWSTR displayName, LPWSTR buffer, DWORD* length) PURE;
};
RAVO_DECLARE_IID(IRavoCOMReader, 0xEB603039, 0x32DB, 0x492E, 0x8E, 0x6E, 0x3A, 0x5B, 0xAC, 0x64,
                 0x52, 0x68);

interface IRavoLastError : public IUnknown {
    STDMETHOD(GetLastError)(LPWSTR buffer, DWORD* length) PURE;
};
RAVO_DECLARE_IID(IRavoLastError, 0xA11ABBB8, 0x3D5C, 0x4EAD, 0x96, 0xFE, 0x64, 0x16, 0x66, 0x86,
                 0x53, 0x2D);

// Entry points of the manager module.
typedef HRESULT (*PFN_Ravo_CreateCOMManager)(IRavoledger** ppManager);
typedef HRESULT (*PFN_Ravo_CreateRegister)(IRavoRegister** ppRegister);
typedef HRESULT (*PFN_Ravo_CreateCOMReader)(IRavoCOMReader** ppReader);
