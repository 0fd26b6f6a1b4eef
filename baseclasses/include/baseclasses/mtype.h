// CMediaType and the media-type helpers. Records and format blocks live on
// the COM task allocator so any module may free what another allocated.
#pragma once

#include "baseclasses/combase.h"
#include "dshow/dshow.h"

// Adds methods to AM_MEDIA_TYPE but no data member and no virtual function, so a CMediaType can
// stand wherever the plain record is expected. The type setters write the inherited fields
// directly, while the format block is an allocation that goes through the format methods. Since
// the destructor is not virtual, never delete a CMediaType through an AM_MEDIA_TYPE pointer.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& mt, HRESULT* phr = nullptr);
    ~CMediaType();

    CMediaType& operator=(const CMediaType& mt);
    CMediaType& operator=(const AM_MEDIA_TYPE& mt);
    BOOL operator==(const CMediaType& mt) const;
    BOOL operator!=(const CMediaType& mt) const { return !(*this == mt); }

    HRESULT Set(const CMediaType& rt);
    HRESULT Set(const AM_MEDIA_TYPE& rt);
    // Looks at the major type alone, so a record whose subtype is still GUID_NULL counts as valid.
    BOOL IsValid() const { return majortype != GUID_NULL; }

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype) { majortype = *ptype; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype) { subtype = *ptype; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }
    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    // The size counts only while the fixed-size flag is set. With lSampleSize at 4096, a call to
    // SetVariableSize makes this answer 0 although the field still holds 4096.
    ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
    void SetSampleSize(ULONG sz);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

    ULONG FormatLength() const { return cbFormat; }
    BYTE* Format() const { return pbFormat; }
    BOOL SetFormat(const BYTE* pFormat, ULONG length);  // 0 when the block cannot be had
    void ResetFormatBuffer();
    BYTE* AllocFormatBuffer(ULONG length);
    BYTE* ReallocFormatBuffer(ULONG length);

    void InitMediaType();
    BOOL MatchesPartial(const CMediaType* ppartial) const;
    BOOL IsPartiallySpecified() const;
};

// Frees what the record holds but not the record, so it suits one on the stack or inside another
// object.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Also frees the record itself, which must therefore come from the task allocator.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);

// A task-allocator copy of a wide text; refuses texts of 50000 characters or more.
HRESULT AMGetWideString(LPCWSTR pszString, LPWSTR* ppszReturn);
