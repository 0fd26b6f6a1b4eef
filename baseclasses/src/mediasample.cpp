// CMediaSample.
#include <cstddef>

#include "baseclasses/amalloc.h"
#include "ravobase/runtime.h"

namespace {
// Whether the first cb bytes of the properties record hold the whole field.
template <class T>
constexpr bool Holds(size_t offset, const T&, DWORD cb) {
    // A field cut off in the middle does not count as held. lActual ends at byte 16 and tStart at
    // byte 24, so a 16-byte record holds the first but not the second.
    return offset + sizeof(T) <= cb;
}
#define HOLDS(field, cb) \
    Holds(offsetof(AM_SAMPLE2_PROPERTIES, field), AM_SAMPLE2_PROPERTIES{}.field, cb)
}  // namespace

// Wraps a buffer the sample does not own and does not free. The sample is meant to be used again
// and again: its last Release returns it to m_pAllocator, so whatever belongs to a single use has
// to be reset there and not in the destructor.
CMediaSample::CMediaSample(CObjectName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer,
                           LONG length)
    : m_dwFlags(0),
      m_dwTypeSpecificFlags(0),
      m_pBuffer(pBuffer),
      m_lActual(length),
      m_cbBuffer(length),
      m_pAllocator(pAllocator),
      m_pNext(nullptr),
      m_Start(0),
      m_End(0),
      m_MediaStart(0),
      m_MediaEnd(0),
      m_pMediaType(nullptr),
      m_dwStreamId(AM_STREAM_MEDIA),
      m_cRef(Ravo_CreateAtomic()) {
    // The error goes out through phr, and the sizes become 0 so that later checks against
    // m_cbBuffer still have a valid bound.
    if (length < 0) {
        if (phr) *phr = VFW_E_BUFFER_OVERFLOW;
        m_cbBuffer = 0;
        m_lActual = 0;
    }
    // Writes only over a success code, so the error from a negative length is kept.
    if (!m_cRef && phr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

CMediaSample::~CMediaSample() {
    if (m_pMediaType) DeleteMediaType(m_pMediaType);
    Ravo_DeleteAtomic(m_cRef);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown)
        return GetInterface(static_cast<IMediaSample2*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() {
    return static_cast<ULONG>(Ravo_AtomicIncrement(m_cRef));
}

// The last reference recycles the sample instead of deleting it. Any attached type is freed while
// its flag can still be seen, and then the flags are cleared. That is enough to make the old times
// invalid, because GetTime and GetMediaTime look at the flags before the values.
STDMETHODIMP_(ULONG) CMediaSample::Release() {
    LONG lRef = Ravo_AtomicDecrement(m_cRef);
    if (lRef != 0) return static_cast<ULONG>(lRef);
    if (m_dwFlags & Sample_TypeChanged) SetMediaType(nullptr);
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
    // May destroy the allocator, and this sample with it.
    m_pAllocator->ReleaseBuffer(this);
    // A constant, because after ReleaseBuffer no member may be read.
    return 0;
}

// Puts other memory behind the sample without freeing the old one. All of the new buffer counts as
// data until SetActualDataLength lowers the figure.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = m_pBuffer;
    return S_OK;
}

// Fails when no time is set. With a start alone it makes up a stop one unit later, so a start of
// 500 gives 500 and 501, and says so with VFW_S_NO_STOP_TIME, which is a success code.
STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    if (!(m_dwFlags & Sample_StopValid)) {
        if (!(m_dwFlags & Sample_TimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
        *pTimeStart = m_Start;
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeStart = m_Start;
    *pTimeEnd = m_End;
    return S_OK;
}

// A null start clears both times, whatever pTimeEnd is; a null end keeps the start alone. The
// order is not checked, so an end before the start is stored as given.
STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!pTimeStart) {
        m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
    } else if (!pTimeEnd) {
        m_Start = *pTimeStart;
        m_dwFlags |= Sample_TimeValid;
        m_dwFlags &= ~Sample_StopValid;
    } else {
        m_Start = *pTimeStart;
        m_End = *pTimeEnd;
        m_dwFlags |= Sample_TimeValid | Sample_StopValid;
    }
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::IsDiscontinuity() {
    return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE;
}

namespace {
void SetFlag(DWORD& flags, DWORD bit, BOOL on) {
    if (on)
        flags |= bit;
    else
        flags &= ~bit;
}
}  // namespace

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL b) {
    SetFlag(m_dwFlags, Sample_SyncPoint, b);
    return S_OK;
}
STDMETHODIMP CMediaSample::SetPreroll(BOOL b) {
    SetFlag(m_dwFlags, Sample_Preroll, b);
    return S_OK;
}
STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL b) {
    SetFlag(m_dwFlags, Sample_Discontinuity, b);
    return S_OK;
}

// Both limits are allowed: a buffer of 4096 bytes accepts 0 to 4096. A refused value leaves the
// old length in place.
STDMETHODIMP CMediaSample::SetActualDataLength(LONG lActual) {
    if (lActual > m_cbBuffer || lActual < 0) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = lActual;
    return S_OK;
}

// S_FALSE with a null pointer means the type has not changed. On S_OK the caller owns a copy and
// frees it with DeleteMediaType.
STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    CheckPointer(ppMediaType, E_POINTER);
    if (!(m_dwFlags & Sample_TypeChanged) || !m_pMediaType) {
        *ppMediaType = nullptr;
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

// Stores a copy, so the caller keeps its own type. Pointer and flag change together; if the copy
// fails, both are cleared and the previous type is gone as well.
STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (!pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (!m_pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= Sample_TypeChanged;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

// Unlike SetTime there is no form with a start alone: once a start is given, a null end is an
// error and changes nothing.
STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return S_OK;
    }
    CheckPointer(pTimeEnd, E_POINTER);
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}

// Writes as much of the record as fits and puts that size in cbData: a caller with room for 16
// bytes gets cbData 16 and the fields up to lActual. pbBuffer and pMediaType are the sample's own
// pointers, not copies, so the caller must not free them.
STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
    if (cbProperties == 0) return S_OK;
    CheckPointer(pbProperties, E_POINTER);
    AM_SAMPLE2_PROPERTIES props = {};
    props.cbData = cbProperties < sizeof(props) ? cbProperties : static_cast<DWORD>(sizeof(props));
    // The record has no fields for media times, so their flag stays inside the sample.
    // SetProperties refuses a record that carries it.
    props.dwSampleFlags = m_dwFlags & ~static_cast<DWORD>(Sample_MediaTimeValid);
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    props.lActual = m_lActual;
    props.tStart = m_Start;
    props.tStop = m_End;
    props.dwStreamId = m_dwStreamId;
    props.pMediaType = (m_dwFlags & Sample_TypeChanged) ? m_pMediaType : nullptr;
    Ravo_Memcpy(pbProperties, &props, props.cbData);
    return S_OK;
}

// Changes only those fields that lie wholly inside the given record. The work is split into
// checking and storing, so an error return leaves the sample as it was.
STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
    if (cbProperties == 0) return S_OK;
    CheckPointer(pbProperties, E_POINTER);
    if (cbProperties < sizeof(DWORD)) return E_INVALIDARG;
    // Read through a full-size copy: the caller's record may be shorter.
    AM_SAMPLE2_PROPERTIES props = {};
    DWORD cbData = 0;
    // Copied bytewise because a BYTE pointer need not be aligned for a DWORD.
    Ravo_Memcpy(&cbData, pbProperties, sizeof(cbData));
    // The smaller of the two sizes counts: 48 bytes passed with a cbData of 16 are read as 16.
    if (cbData < cbProperties) cbProperties = cbData;
    if (cbProperties > sizeof(props) || cbData > sizeof(props)) return E_INVALIDARG;
    Ravo_Memcpy(&props, pbProperties, cbProperties);

    // Check everything before changing anything.
    if (HOLDS(dwSampleFlags, cbProperties)) {
        if (props.dwSampleFlags & (~static_cast<DWORD>(Sample_ValidFlags) | Sample_MediaTimeValid))
            return E_INVALIDARG;
        // A sample without a valid start may gain one only from a record that reaches tStop. tStop
        // lies behind tStart, so such a record brings both times.
        if ((props.dwSampleFlags & Sample_TimeValid) && !(m_dwFlags & Sample_TimeValid) &&
            !HOLDS(tStop, cbProperties))
            return E_INVALIDARG;
    }
    // The buffer cannot be exchanged here. Null or 0 means not given, and other values must equal
    // the current ones; SetPointer is the call that changes them.
    if (HOLDS(pbBuffer, cbProperties) && props.pbBuffer && props.pbBuffer != m_pBuffer)
        return E_INVALIDARG;
    if (HOLDS(cbBuffer, cbProperties) && props.cbBuffer != 0 && props.cbBuffer != m_cbBuffer)
        return E_INVALIDARG;
    if (HOLDS(lActual, cbProperties) && (props.lActual < 0 || props.lActual > m_cbBuffer))
        return E_INVALIDARG;
    AM_MEDIA_TYPE* pNewType = nullptr;
    bool typeGiven = HOLDS(pMediaType, cbProperties) && HOLDS(dwSampleFlags, cbProperties) &&
                     (props.dwSampleFlags & Sample_TypeChanged);
    if (typeGiven) {
        CheckPointer(props.pMediaType, E_POINTER);
        // Copied before the old type is freed further down, since the pointer may be the sample's
        // own, obtained from GetProperties.
        pNewType = CreateMediaType(props.pMediaType);
        if (!pNewType) return E_OUTOFMEMORY;
    }

    if (HOLDS(dwStreamId, cbProperties)) m_dwStreamId = props.dwStreamId;
    if (HOLDS(dwSampleFlags, cbProperties)) {
        // The type flag keeps its old state here, because the pMediaType step below sets it
        // together with the pointer. A record too short for pMediaType thus leaves both alone. The
        // media time flag is carried over as the record cannot express it.
        m_dwFlags = (props.dwSampleFlags & ~static_cast<DWORD>(Sample_TypeChanged)) |
                    (m_dwFlags & Sample_TypeChanged) | (m_dwFlags & Sample_MediaTimeValid);
        m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    } else if (HOLDS(dwTypeSpecificFlags, cbProperties)) {
        m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    }
    if (HOLDS(lActual, cbProperties)) m_lActual = props.lActual;
    if (HOLDS(tStop, cbProperties)) m_End = props.tStop;
    if (HOLDS(tStart, cbProperties)) m_Start = props.tStart;
    // A record that reaches pMediaType without the type flag removes the type the sample had.
    if (HOLDS(pMediaType, cbProperties)) {
        if (m_pMediaType) DeleteMediaType(m_pMediaType);
        m_pMediaType = pNewType;
        SetFlag(m_dwFlags, Sample_TypeChanged, pNewType != nullptr);
    }
    return S_OK;
}
