// The splitter's output pin "Subtitle": one UTF-16 text per sample, flushes
// told to the decoder through ISubtitleDecoderSpecial instead of the pin.
#pragma once

#include <atomic>

#include "baseclasses/amfilter.h"

class CSubtitleSplitter;

class CSubtitleOutputPin : public CBaseOutputPin {
public:
    CSubtitleOutputPin(CSubtitleSplitter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
    ~CSubtitleOutputPin() override;

    HRESULT AddMediaType(const CMediaType& mt);

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT Deliver(IMediaSample* pSample) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;

    // One sample of `bytes` bytes of text with the entry's times (100 ns).
    HRESULT DeliverText(LONG bytes, const BYTE* text, REFERENCE_TIME start, REFERENCE_TIME stop);

private:
    HRESULT NotifyDecoder(bool begin);
    HRESULT FillSample(IMediaSample* sample, LONG bytes, const BYTE* text, REFERENCE_TIME start,
                       REFERENCE_TIME stop);

    CCritSec m_TypesLock;
    CGenericList<CMediaType> m_Types;
    CCritSec m_DeliveryLock;
    CSubtitleSplitter* m_pSplitter;
    std::atomic<BOOL> m_bFirstSample{TRUE};
    std::atomic<BOOL> m_bActive{FALSE};
};
