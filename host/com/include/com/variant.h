// VARIANT, SAFEARRAY and their calls, as far as property bags and the
// automation layer use them.
#pragma once

#include "com/com.h"

typedef WORD VARTYPE;
typedef SHORT VARIANT_BOOL;
// All bits set (0xFFFF), not 1, so compare a boolVal with VARIANT_FALSE rather than with 1.
#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    // VT_ARRAY and VT_BYREF are flag bits added to an element type: a byte array is VT_ARRAY |
    // VT_UI1 = 0x2011. Test them with & before comparing vt with a plain type.
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

typedef struct tagSAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND;

typedef struct tagSAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    // Counts open SafeArrayAccessData calls; SafeArrayDestroy refuses the array until it is back
    // to 0.
    ULONG cLocks;
    PVOID pvData;
    // Room for one dimension only, which is what SafeArrayCreateVector fills in and the bound
    // calls accept.
    SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

interface IDispatch;

typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    // vt alone says which member is valid; the members share the same bytes.
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        SHORT iVal;
        USHORT uiVal;
        BYTE bVal;
        CHAR cVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        struct tagVARIANT* pvarVal;
        PVOID byref;
        struct {
            PVOID pvRecord;
            PVOID pRecInfo;
        } brecVal;
    };
} VARIANT, VARIANTARG;
typedef VARIANT* LPVARIANT;
// Four 2-byte fields, then a union as large as brecVal's two pointers: 24 bytes with 8-byte
// pointers, 16 with 4-byte ones.
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*));

// Plain field access: the macros neither check nor set vt, so the caller keeps the type and the
// value in step.
#define V_VT(v) ((v)->vt)
#define V_BSTR(v) ((v)->bstrVal)
#define V_I4(v) ((v)->lVal)
#define V_UI4(v) ((v)->ulVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_ARRAY(v) ((v)->parray)

extern "C" {
// Overwrites without freeing, so use it on fresh storage and VariantClear on a variant that holds
// a value.
RAVO_API void VariantInit(VARIANT* v);
// Frees what the variant owns (BSTR, array, interface reference) -> VT_EMPTY.
RAVO_API HRESULT VariantClear(VARIANT* v);
// dst must already be initialised, because its old value is cleared before the copy is stored.
RAVO_API HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);

// One-dimensional arrays of fixed-size elements (VT_UI1, VT_I4, ...).
RAVO_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
RAVO_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
// Pair each successful call with SafeArrayUnaccessData, or the array stays locked.
RAVO_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
RAVO_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
RAVO_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
RAVO_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
RAVO_API UINT SafeArrayGetDim(SAFEARRAY* array);
RAVO_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
RAVO_API HRESULT SafeArrayCopy(SAFEARRAY* src, SAFEARRAY** dst);
}
