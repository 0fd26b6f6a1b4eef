// The splitter's input pin and its pull thread: the thread reads the byte
// range of the stream in 9600-byte pieces into input-ring samples, swaps
// LPCM to little-endian and hands each piece to the filter.
#pragma once

#include <atomic>

#include "baseclasses/amfilter.h"
#include "demux/pull_pin.h"
#include "demux/ring_input_pin.h"

namespace speechdemux {

class CAmrPcmSplitterFilter;
class CAmrPcmSplitterInputPin;

class CAmrPcmPullPin : public demux::CRingPullPin {
public:
    static constexpr LONG kPiece = 9600;
    static constexpr LONG kRequestBuffers = 3;

    explicit CAmrPcmPullPin(CAmrPcmSplitterInputPin* pPin);

    // The range the thread reads next; set while it is paused or stopped.
    void SetRange(LONGLONG start, LONGLONG stop);
    LONGLONG StartByte() const { return m_llStart.load(); }
    LONGLONG StopByte() const { return m_llStop.load(); }

    HRESULT DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT CheckInput() override;

private:
    // Reads [position, position + length) into the sample, waiting while
    // the pin flushes or the reader is stopped; S_FALSE when a command came.
    HRESULT ReadPiece(IMediaSample* pSample, LONGLONG position, LONG length, LONGLONG* pWhere,
                      LONG* pGot);

    CAmrPcmSplitterInputPin* m_pPin;
    std::atomic<LONGLONG> m_llStart{0};
    std::atomic<LONGLONG> m_llCurrent{0};
    std::atomic<LONGLONG> m_llStop{0};
    std::atomic<bool> m_bReadEnded{false};
};

class CAmrPcmSplitterInputPin : public demux::CRingInputPin {
public:
    static constexpr LONG kRingBuffers = 420;
    static constexpr LONG kRingBufferSize = 9600;
    static constexpr LONG kRingAlignment = 1920;

    CAmrPcmSplitterInputPin(CAmrPcmSplitterFilter* pFilter, CCritSec* pLock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pPin) override;

    CAmrPcmPullPin* PullPin() const { return static_cast<CAmrPcmPullPin*>(Pull()); }
    CAmrPcmSplitterFilter* Splitter() const { return m_pSplitter; }
    // Sets the ring to its streaming size (stopped, after connection).
    HRESULT SizeRing();

private:
    CAmrPcmSplitterFilter* m_pSplitter;
};

}  // namespace speechdemux
