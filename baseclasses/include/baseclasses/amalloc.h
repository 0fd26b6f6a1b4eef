// Media samples and the allocators that hand them out.
#pragma once

#include "baseclasses/combase.h"
#include "baseclasses/mtype.h"
#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"

// Provides the sample object that carries a buffer with its times and flags, and the allocator
// base that recycles such samples. An allocator is configured with SetProperties, made usable with
// Commit, and then lends samples through GetBuffer; they come back through ReleaseBuffer to the
// free list. CBaseAllocator keeps the counts, state and waiting logic, while a derived class
// supplies the memory through Alloc and Free. The allocator is its own lock, since it derives from
// CCritSec.
class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
    // The allocator and its nested list work directly on protected members such as m_pNext.
    friend class CBaseAllocator;

protected:
    // Sample property bits kept in m_dwFlags (the same values as AM_SAMPLE_*).
    enum {
        Sample_SyncPoint = 0x01,
        Sample_Preroll = 0x02,
        Sample_Discontinuity = 0x04,
        Sample_TypeChanged = 0x08,
        Sample_TimeValid = 0x10,
        Sample_MediaTimeValid = 0x20,
        Sample_TimeDiscontinuity = 0x40,
        // Separate from Sample_TimeValid, so a sample can carry a start time without a stop time.
        Sample_StopValid = 0x100,
        // Covers bits 0 to 8, so it also lets through 0x80, which has no name in this enum.
        Sample_ValidFlags = 0x1FF
    };

    DWORD m_dwFlags;
    DWORD m_dwTypeSpecificFlags;
    LPBYTE m_pBuffer;
    // Number of bytes in use, as opposed to m_cbBuffer, which is the capacity. Consumers must read
    // only this many.
    LONG m_lActual;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;  // not referenced
    // The link lives inside the sample, so a sample can be on only one list at a time, and listing
    // it needs no allocation.
    CMediaSample* m_pNext;         // free-list link
    // The times carry meaning only while the matching valid bits in m_dwFlags are set; zero is a
    // legitimate time and can't serve as a marker.
    REFERENCE_TIME m_Start;
    REFERENCE_TIME m_End;
    LONGLONG m_MediaStart;
    LONGLONG m_MediaEnd;
    AM_MEDIA_TYPE* m_pMediaType;
    DWORD m_dwStreamId;

public:
    RavoSyncHandle* m_cRef;

    CMediaSample(CObjectName name, CBaseAllocator* pAllocator, HRESULT* phr,
                 LPBYTE pBuffer = nullptr, LONG length = 0);
    virtual ~CMediaSample();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    HRESULT SetPointer(BYTE* ptr, LONG cBytes);
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override { return m_cbBuffer; }
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    // The answer is S_OK or S_FALSE, and both pass SUCCEEDED, so callers must compare with S_OK.
    // The preroll and discontinuity queries work the same way.
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override { return m_lActual; }
    STDMETHODIMP SetActualDataLength(LONG lActual) override;
    // Yields a type only when the format changes with this sample; otherwise the result is S_FALSE
    // with a null pointer. The caller frees a returned type.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

    // A copy would share the buffer pointer, the list link and the count handle with the original.
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;
};

class CBaseAllocator : public CUnknown, public IMemAllocatorCallbackTemp, public CCritSec {
    friend class CSampleList;

protected:
    // Samples waiting to be handed out, linked through the samples themselves.
    class CSampleList {
    public:
        int GetCount() const { return m_nOnList; }
        CMediaSample* Head() const { return m_List; }
        static CMediaSample* Next(CMediaSample* pSample) { return pSample->m_pNext; }
        void Add(CMediaSample* pSample);
        CMediaSample* RemoveHead();
        void Remove(CMediaSample* pSample);

    private:
        CMediaSample* m_List = nullptr;
        // Must change together with m_List in each add or remove, because GetCount returns it
        // without walking the list.
        int m_nOnList = 0;
    };

    CSampleList m_lFree;
    // Threads that find the free list empty block on this semaphore, and m_lWaiting tells how many
    // of them have to be woken.
    HANDLE m_hSem;
    LONG m_lWaiting;
    // The number of buffers asked for, whereas m_lAllocated is the number that exist.
    LONG m_lCount;
    LONG m_lAllocated;
    LONG m_lSize;
    LONG m_lAlignment;
    // Bytes reserved in front of the address that GetPointer returns, for example for a header
    // added later.
    LONG m_lPrefix;
    BOOL m_bChanged;
    BOOL m_bCommitted;
    // Set when Decommit is called while samples are still out; the decommit finishes once the last
    // one has come back.
    BOOL m_bDecommitInProgress;
    IMemAllocatorNotifyCallbackTemp* m_pNotify;  // referenced
    BOOL m_fEnableReleaseCallback;

    // A call from the base destructor could not reach the override, as the derived part is gone by
    // then. Derived classes must therefore release their memory in their own destructors.
    virtual void Free() = 0;
    virtual HRESULT Alloc();
    void NotifySample();
    // A plain increment, so the caller must hold the allocator's lock.
    void SetWaiting() { m_lWaiting++; }

public:
    CBaseAllocator(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent = TRUE,
                   BOOL fEnableReleaseCallback = FALSE);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Commit() override;
    // Also ends blocked GetBuffer calls with an error, which lets a streaming thread leave when
    // the graph stops.
    STDMETHODIMP Decommit() override;
    // Blocks while no sample is free unless dwFlags asks not to wait, so don't call it while
    // holding a lock that the releasing thread needs.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                           REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;
    STDMETHODIMP SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) override;
    STDMETHODIMP GetFreeCount(LONG* plBuffersFree) override;

    BOOL IsCommitted() const { return m_bCommitted; }
    BOOL IsDecommitInProgress() const { return m_bDecommitInProgress; }
};

class CMemAllocator : public CBaseAllocator {
protected:
    // Samples only point into this block, so it must outlive every one of them and can't be freed
    // sample by sample.
    LPBYTE m_pBuffer;  // one block for every sample

    void Free() override;
    void ReallyFree();
    HRESULT Alloc() override;

public:
    CMemAllocator(CObjectName name, LPUNKNOWN pUnk, HRESULT* phr);
    // The memory has to go here, before the base destructor runs and the overrides are out of
    // reach.
    ~CMemAllocator() override;

    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override;
};
