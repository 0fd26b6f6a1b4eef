// One-dimensional SAFEARRAYs of fixed-size elements: the header and the
// data in one block.
#include <cstdlib>
#include <cstring>

#include "com/variant.h"

namespace {

// Element sizes of the types an array may hold here.
ULONG ElementSize(VARTYPE vt) {
    // 0 marks a type that cannot be stored. Types that own something, such as VT_BSTR, fall there
    // because destroying an array frees just the block and copying one copies raw bytes.
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return 4;
        case VT_I8:
        case VT_UI8:
            return 8;
        default:
            return 0;
    }
}

// Rounds the header up to a multiple of 16, so the elements start at a 16-byte offset in the
// block: 24 becomes 32, and 32 stays 32.
constexpr size_t kHeader = (sizeof(SAFEARRAY) + 15) & ~size_t{15};

}  // namespace

extern "C" {

// Returns null for an unsupported type, too many elements or no memory. A count of 0 is valid and
// gives an empty array.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
    const ULONG size = ElementSize(vt);
    // Dividing instead of multiplying avoids overflow in the check itself. With 4-byte elements
    // the largest count is 536870911.
    if (size == 0 || count > 0x7FFFFFFFu / size) return nullptr;
    // calloc zeroes the elements and leaves fFeatures and cLocks at 0, so the code below sets only
    // the remaining fields.
    auto* base =
        static_cast<BYTE*>(std::calloc(1, kHeader + static_cast<size_t>(count) * size + 1));
    if (!base) return nullptr;
    auto* array = reinterpret_cast<SAFEARRAY*>(base);
    array->cDims = 1;
    array->cbElements = size;
    array->pvData = base + kHeader;
    array->rgsabound[0].cElements = count;
    array->rgsabound[0].lLbound = lowerBound;
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    if (array->cLocks) return static_cast<HRESULT>(0x8002000Du);  // DISP_E_ARRAYISLOCKED
    // Header and elements are one allocation, so this also ends the life of pvData and of pointers
    // obtained from SafeArrayAccessData.
    std::free(array);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    // Accesses nest: two calls need two SafeArrayUnaccessData calls before the array can be
    // destroyed.
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    // An unmatched call is refused; decrementing an unsigned 0 would wrap and leave the array
    // locked.
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    // Dimensions are numbered from 1, so 1 is the only valid value and 0 is an error.
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

// The bound is inclusive: lower bound 0 with 3 elements gives 2, and an empty array gives one less
// than its lower bound, here -1.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = static_cast<LONG>(static_cast<LONGLONG>(array->rgsabound[0].lLbound) +
                               array->rgsabound[0].cElements - 1);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayCopy(SAFEARRAY* src, SAFEARRAY** dst) {
    if (!dst) return E_INVALIDARG;
    *dst = nullptr;
    // A null source copies to a null array and counts as success, so a VARIANT with an empty
    // parray can be copied.
    if (!src) return S_OK;
    const size_t bytes = static_cast<size_t>(src->rgsabound[0].cElements) * src->cbElements;
    auto* base = static_cast<BYTE*>(std::malloc(kHeader + bytes + 1));
    if (!base) return E_OUTOFMEMORY;
    auto* copy = reinterpret_cast<SAFEARRAY*>(base);
    *copy = *src;
    // Locks belong to the source's users; the copy starts unlocked even if the source is being
    // accessed.
    copy->cLocks = 0;
    // The header copy brought the source's pointer along, so it must be redirected to the new
    // block before the elements are copied.
    copy->pvData = base + kHeader;
    std::memcpy(copy->pvData, src->pvData, bytes);
    *dst = copy;
    return S_OK;
}

}  // extern "C"
