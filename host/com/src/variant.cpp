// VARIANT life cycle for the types the layers use.
#include "com/dispatch.h"
#include "com/variant.h"

extern "C" {

void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    // Both pointers together cover the whole union, so every member reads as zero or null
    // afterwards.
    v->brecVal.pvRecord = nullptr;
    v->brecVal.pRecInfo = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // A VT_BYREF variant only points at a value owned elsewhere, so nothing is freed for it.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(v->parray);
            // A locked array stays in place with its type, so the caller can unlock it and clear
            // again.
            if (FAILED(hr)) return hr;
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
            // Serves VT_DISPATCH as well: IDispatch derives from IUnknown alone, so both union
            // members hold the same address.
            v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
    if (!dst || !src) return E_INVALIDARG;
    if (dst == src) return S_OK;
    // The new value is completed here first; if duplicating it fails, dst still has its old one.
    VARIANT copy = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        } else if (src->vt == VT_BSTR && src->bstrVal) {
            // Copies by length, so zeros inside the string survive.
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
            src->punkVal->AddRef();
        }
    }
    HRESULT hr = VariantClear(dst);
    if (FAILED(hr)) {
        // dst could not be cleared, for example because its array is locked; this frees the
        // duplicate or drops the added reference.
        VariantClear(&copy);
        return hr;
    }
    *dst = copy;
    return S_OK;
}

}  // extern "C"
