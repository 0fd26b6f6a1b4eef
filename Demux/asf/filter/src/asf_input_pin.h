// The splitter's one input pin. With an upstream IAsyncReader its pull
// thread drives the whole filter: each turn hands an input-ring buffer to
// Receive, which runs one parser step.
#pragma once

#include <atomic>

#include "baseclasses/amfilter.h"
#include "demux/pull_pin.h"
#include "demux/ring_input_pin.h"

namespace wmdemux {

class CWmdemux;

class CASFInputPin : public demux::CRingInputPin {
public:
    class CImplPullPin : public demux::CRingPullPin {
    public:
        static constexpr LONG kBuffers = 100;
        static constexpr LONG kBufferSize = 65536;

        explicit CImplPullPin(CASFInputPin* pPin) : CRingPullPin(pPin), m_pPin(pPin) {}
        HRESULT DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
        HRESULT CheckInput() override;

    private:
        CASFInputPin* m_pPin;
    };

    CASFInputPin(CWmdemux* pFilter, CCritSec* pLock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pPin) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;

    CImplPullPin* PullPin() const { return static_cast<CImplPullPin*>(Pull()); }

private:
    CWmdemux* m_pSplitter;
};

}  // namespace wmdemux
