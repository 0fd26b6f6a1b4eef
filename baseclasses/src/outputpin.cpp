// CBaseOutputPin: allocator negotiation and delivery downstream.
#include "baseclasses/amfilter.h"
#include "interfaces/ravoparts.h"
#include "pin_allocator.h"
#include "shared_parts.h"

CBaseOutputPin::CBaseOutputPin(CObjectName name, CBaseFilter* pFilter, CCritSec* pLock,
                               HRESULT* phr, LPCWSTR pName)
    : CBasePin(name, pFilter, pLock, phr, pName, PINDIR_OUTPUT),
      m_pAllocator(nullptr),
      m_pInputPin(nullptr) {}

// CheckConnect must have filled m_pInputPin before this runs. The allocator reference that
// DecideAllocator leaves in m_pAllocator is held until BreakConnect.
HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

// Tries the input pin's own allocator first and one from InitAllocator second. On success *ppAlloc
// holds a reference for the caller; on failure it is null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES prop = {};
    pPin->GetAllocatorRequirements(&prop);
    // The input pin may state no requirements, which leaves the zeroed defaults. An alignment of 0
    // cannot be used to round sizes, so it becomes 1, meaning no constraint.
    if (prop.cbAlign == 0) prop.cbAlign = 1;

    // Sizes and offers the allocator just obtained; on failure gives it up.
    HRESULT hr = S_OK;
    auto offer = [&](HRESULT obtained) {
        hr = obtained;
        if (SUCCEEDED(hr) && *ppAlloc) {
            hr = DecideBufferSize(*ppAlloc, &prop);
            if (SUCCEEDED(hr)) {
                hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
                if (SUCCEEDED(hr)) return true;
            }
        }
        if (*ppAlloc) {
            (*ppAlloc)->Release();
            *ppAlloc = nullptr;
        }
        return false;
    };
    // The short circuit matters: InitAllocator writes to the same pointer, so it may run only
    // after the first offer has failed and released what it held.
    if (offer(pPin->GetAllocator(ppAlloc)) || offer(InitAllocator(ppAlloc))) return S_OK;
    // A source can report success yet leave a null allocator. That is still a failure here, so a
    // success code in hr is replaced by E_FAIL.
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    return CreateSharedPart(CLSID_RavoMemoryAllocator, nullptr, IID_IMemAllocator,
                            reinterpret_cast<void**>(ppAlloc));
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    // The reference gained here stays in m_pInputPin for CompleteConnect and Deliver, until
    // BreakConnect drops it.
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    return FAILED(hr) ? VFW_E_NO_TRANSPORT : S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
    // A null allocator counts as success, so a connection that stopped before choosing one still
    // releases its input pin below.
    HRESULT hr = DecommitAndRelease(m_pAllocator);
    if (FAILED(hr)) return hr;
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

// GetBuffer works only on a committed allocator, so this must precede GetDeliveryBuffer.
HRESULT CBaseOutputPin::Active() {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    m_bRunTimeError = false;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    // Decommitting also wakes a thread blocked in GetBuffer, which then gets a failure code.
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (!m_pAllocator) return E_NOINTERFACE;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

// Samples travel through IMemInputPin, while the stream notifications below go to the connected
// IPin. The caller keeps its own reference to the sample.
HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    // The segment is recorded on this pin before it is forwarded, but not when the pin is
    // unconnected.
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}
