// Monikers and their enumerator in the standard slot order. Only the
// moniker calls the device enumerator answers are meant to be used; the
// persistence slots are kept so that the layout matches.
#pragma once

#include "com/com.h"

interface IBindCtx;
interface IStream;
interface IEnumMoniker;

interface IMoniker : public IUnknown {
    // IPersist and IPersistStream slots.
    STDMETHOD(GetClassID)(CLSID* pClassID) PURE;
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(Load)(IStream* stream) PURE;
    STDMETHOD(Save)(IStream* stream, BOOL clearDirty) PURE;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) PURE;
    // IMoniker.
    STDMETHOD(BindToObject)(IBindCtx* bc, IMoniker* toLeft, REFIID riid, void** ppv) PURE;
    STDMETHOD(BindToStorage)(IBindCtx* bc, IMoniker* toLeft, REFIID riid, void** ppv) PURE;
    STDMETHOD(Reduce)(IBindCtx* bc, DWORD howFar, IMoniker** toLeft, IMoniker** reduced) PURE;
    STDMETHOD(ComposeWith)(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) PURE;
    STDMETHOD(Enum)(BOOL forward, IEnumMoniker** ppEnum) PURE;
    STDMETHOD(IsEqual)(IMoniker* other) PURE;
    STDMETHOD(Hash)(DWORD* hash) PURE;
    STDMETHOD(IsRunning)(IBindCtx* bc, IMoniker* toLeft, IMoniker* newlyRunning) PURE;
    STDMETHOD(GetTimeOfLastChange)(IBindCtx* bc, IMoniker* toLeft, FILETIME* time) PURE;
    STDMETHOD(Inverse)(IMoniker** inverse) PURE;
    STDMETHOD(CommonPrefixWith)(IMoniker* other, IMoniker** prefix) PURE;
    STDMETHOD(RelativePathTo)(IMoniker* other, IMoniker** relative) PURE;
    // The text is a task-allocator block (CoTaskMemFree).
    STDMETHOD(GetDisplayName)(IBindCtx* bc, IMoniker* toLeft, LPOLESTR* name) PURE;
    STDMETHOD(ParseDisplayName)
    (IBindCtx* bc, IMoniker* toLeft, LPOLESTR name, ULONG* eaten, IMoniker** out) PURE;
    STDMETHOD(IsSystemMoniker)(DWORD* kind) PURE;
};
RAVO_DECLARE_IID(IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x46);

interface IEnumMoniker : public IUnknown {
    STDMETHOD(Next)(ULONG count, IMoniker** monikers, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumMoniker** ppEnum) PURE;
};
RAVO_DECLARE_IID(IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x46);
