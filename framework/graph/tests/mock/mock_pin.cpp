/*
 * Keeps the connection state of a mock pin: one referenced peer pointer, guarded by a lock.
 * Connect asks the other pin first through ReceiveConnection and records the peer only when that
 * succeeds, so each side stores its own half. Disconnect likewise clears one half, and the graph
 * or test must call it on both pins.
 */
#include "mock_pin.h"

MockPin::MockPin(MockFilter* filter, PIN_DIRECTION dir, const WCHAR* name)
    : m_filter(filter), m_dir(dir) {
    // Stops one short of MAX_PIN_NAME; the array starts zeroed, so a longer name is cut but still
    // terminated.
    for (size_t i = 0; name[i] && i + 1 < MAX_PIN_NAME; ++i) m_name[i] = name[i];
}

MockPin::~MockPin() {
    if (m_peer) m_peer->Release();
}

STDMETHODIMP MockPin::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IMediaSeeking && m_seeking) {
        *ppv = m_seeking;
        m_seeking->AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

IPin* MockPin::Peer() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_peer;
}

STDMETHODIMP MockPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (!pReceivePin) return E_POINTER;
    if (Peer()) return VFW_E_ALREADY_CONNECTED;
    // Called without holding m_lock, since the other pin runs its own code here and may call back
    // into this one.
    HRESULT hr = pReceivePin->ReceiveConnection(this, pmt);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> hold(m_lock);
    m_peer = pReceivePin;
    m_peer->AddRef();
    return S_OK;
}

STDMETHODIMP MockPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE*) {
    if (!pConnector) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_peer) return VFW_E_ALREADY_CONNECTED;
    m_peer = pConnector;
    m_peer->AddRef();
    return S_OK;
}

STDMETHODIMP MockPin::Disconnect() {
    IPin* peer;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        peer = m_peer;
        m_peer = nullptr;
    }
    // Released outside the lock, because the last reference may destroy the peer's filter.
    if (!peer) return S_FALSE;
    peer->Release();
    return S_OK;
}

STDMETHODIMP MockPin::ConnectedTo(IPin** pPin) {
    if (!pPin) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    *pPin = m_peer;
    if (!m_peer) return VFW_E_NOT_CONNECTED;
    m_peer->AddRef();
    return S_OK;
}

STDMETHODIMP MockPin::QueryPinInfo(PIN_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = m_filter;
    m_filter->AddRef();
    pInfo->dir = m_dir;
    for (size_t i = 0; i < MAX_PIN_NAME; ++i) pInfo->achName[i] = m_name[i];
    return S_OK;
}

STDMETHODIMP MockPin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (!pPinDir) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}
