// CMediaType and the media-type helpers.
#include "baseclasses/mtype.h"

#include "ravobase/runtime.h"

// Looks after the two things a media type owns, its format block and its pUnk reference, for plain
// AM_MEDIA_TYPE records and for CMediaType. CopyMediaType makes a deep copy and FreeMediaType
// gives up what a record owns; the class's copying, assignment and destruction go through these
// two. Format memory comes from CoTaskMemAlloc throughout, so a block can pass between an object,
// a record and a COM caller. CopyMediaType overwrites its target without freeing it, so a target
// that owns something must be freed first, as Set does.
void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat != 0 || mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

// Meant for records that were themselves obtained from CoTaskMemAlloc, as CreateMediaType makes
// them. A record on the stack or inside an object needs FreeMediaType instead.
void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    *pmtTarget = *pmtSource;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (!pmtTarget->pbFormat) {
            pmtTarget->cbFormat = 0;
            // The target already holds the pUnk pointer, so it needs its reference on failure too.
            // Otherwise the FreeMediaType call in CreateMediaType would release one that belongs
            // to the source.
            if (pmtTarget->pUnk) pmtTarget->pUnk->AddRef();
            return E_OUTOFMEMORY;
        }
        Ravo_Memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        // A size without a block (or a block without a size) is not copied.
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = nullptr;
    }
    if (pmtTarget->pUnk) pmtTarget->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt) return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        FreeMediaType(*pmt);
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

// Returns a copy that the caller frees with CoTaskMemFree. A null source gives an empty string,
// not an error, and 49999 characters is the longest length accepted. For "abc" the block is (3 +
// 1) * 2 = 8 bytes.
HRESULT AMGetWideString(LPCWSTR pszString, LPWSTR* ppszReturn) {
    CheckPointer(ppszReturn, E_POINTER);
    *ppszReturn = nullptr;
    size_t length = pszString ? Ravo_StrlenW(pszString) : 0;
    if (length >= 50000) return E_INVALIDARG;
    size_t bytes = (length + 1) * sizeof(WCHAR);
    *ppszReturn = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*ppszReturn) return E_OUTOFMEMORY;
    if (length) Ravo_Memcpy(*ppszReturn, pszString, length * sizeof(WCHAR));
    (*ppszReturn)[length] = 0;
    return S_OK;
}

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID* type) {
    InitMediaType();
    majortype = *type;
}

// The copy writes each field, so no InitMediaType is needed first. phr is touched only on failure,
// and the object can then still be destroyed normally, with no format block.
CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr) {
    HRESULT hr = CopyMediaType(this, &rt);
    if (FAILED(hr) && phr) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr)
    : CMediaType(static_cast<const AM_MEDIA_TYPE&>(rt), phr) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

void CMediaType::InitMediaType() {
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
    formattype = GUID_NULL;
    pUnk = nullptr;
    cbFormat = 0;
    pbFormat = nullptr;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt) {
    Set(rt);
    return *this;
}

// Plain memberwise assignment would leave two objects owning the same format block and pUnk. A
// failed copy goes unreported here; callers that need the result use Set.
CMediaType& CMediaType::operator=(const CMediaType& rt) {
    Set(rt);
    return *this;
}

// Sample size, the two sample flags and pUnk do not take part, so types that differ only in
// lSampleSize are equal.
BOOL CMediaType::operator==(const CMediaType& rt) const {
    return IsEqualGUID(majortype, rt.majortype) && IsEqualGUID(subtype, rt.subtype) &&
           IsEqualGUID(formattype, rt.formattype) && cbFormat == rt.cbFormat &&
           (cbFormat == 0 || Ravo_Memcmp(pbFormat, rt.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType& rt) { return Set(static_cast<const AM_MEDIA_TYPE&>(rt)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
    // Freeing comes before copying, so an object set to itself would lose its own format block.
    if (&rt == this) return S_OK;
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &rt);
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

// 0 is not stored as a fixed size but selects variable size.
void CMediaType::SetSampleSize(ULONG sz) {
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

BOOL CMediaType::SetFormat(const BYTE* pformat, ULONG cb) {
    if (cb == 0) {
        ResetFormatBuffer();
        return TRUE;
    }
    if (!AllocFormatBuffer(cb)) return FALSE;
    if (cb) Ravo_Memcpy(pbFormat, pformat, cb);
    return TRUE;
}

void CMediaType::ResetFormatBuffer() {
    if (pbFormat) CoTaskMemFree(pbFormat);
    cbFormat = 0;
    pbFormat = nullptr;
}

// Gives room for length bytes, which the caller has to fill; ReallocFormatBuffer is the one that
// carries old content over. The new block is obtained before the old one is freed, so a null
// return leaves the present format untouched.
BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (cbFormat == length && pbFormat) return pbFormat;
    // Asking for 1 byte instead of 0 keeps a null result reserved for failure.
    BYTE* pNew = static_cast<BYTE*>(CoTaskMemAlloc(length ? length : 1));
    if (!pNew) {
        // A smaller block fits in the one already held.
        if (length <= cbFormat && pbFormat) return pbFormat;
        return nullptr;
    }
    if (pbFormat) CoTaskMemFree(pbFormat);
    cbFormat = length;
    pbFormat = pNew;
    return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    if (cbFormat == length && pbFormat) return pbFormat;
    BYTE* pNew = static_cast<BYTE*>(CoTaskMemAlloc(length ? length : 1));
    if (!pNew) {
        if (length <= cbFormat && pbFormat) return pbFormat;  // keeps the old block and its size
        return nullptr;
    }
    if (pbFormat) {
        // Copies the smaller size: growing from 40 to 64 bytes keeps 40 and leaves the last 24
        // unset, and shrinking from 64 to 40 drops the tail.
        Ravo_Memcpy(pNew, pbFormat, cbFormat < length ? cbFormat : length);
        CoTaskMemFree(pbFormat);
    }
    cbFormat = length;
    pbFormat = pNew;
    return pbFormat;
}

// An open subtype alone does not make a type partial, although MatchesPartial accepts GUID_NULL
// there as well.
BOOL CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || formattype == GUID_NULL;
}

// GUID_NULL in pPartial matches anything, so a partial type with only a major type accepts each
// type of that kind. The format block is compared only if pPartial names a format type, and then
// size and bytes must both agree.
BOOL CMediaType::MatchesPartial(const CMediaType* pPartial) const {
    if (pPartial->majortype != GUID_NULL && majortype != pPartial->majortype) return FALSE;
    if (pPartial->subtype != GUID_NULL && subtype != pPartial->subtype) return FALSE;
    if (pPartial->formattype != GUID_NULL) {
        if (formattype != pPartial->formattype) return FALSE;
        if (cbFormat != pPartial->cbFormat) return FALSE;
        if (cbFormat != 0 && Ravo_Memcmp(pbFormat, pPartial->pbFormat, cbFormat) != 0) return FALSE;
    }
    return TRUE;
}
