// The filter base: pins, allocator, pull thread and the state changes that
// start and stop it.
#include "dvdnavbase/nav_filter.h"

#include "baseclasses/amalloc.h"
#include "dvdengine/dvd_log.h"
#include "dvdnavbase/puller.h"

// Owns the output pins, one allocator and the pull thread, and ties them to the filter's state.
// Leaving the stopped state activates the connected pins before the thread starts, and stopping
// halts the thread before the pins go down, so packs find a live queue. Flushes and the end of
// stream are passed to each connected pin. A failure to build the allocator or thread is reported
// through phr.
CBaseNavFilter::CBaseNavFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(NAME("DVD source"), outer, &m_filterLock, CLSID_DvdVideoSource) {
    HRESULT hr = CreateResources();
    if (FAILED(hr) && phr) *phr = hr;
}

CBaseNavFilter::~CBaseNavFilter() {
    RemoveAllPins();
    if (m_puller) {
        CAutoLock lock(&m_puller->m_AccessLock);
        // The thread must have stopped before the allocator goes, since it holds an uncounted
        // pointer to it.
        m_puller->Stop();
    }
    if (m_allocator) m_allocator->Release();
    m_allocator = nullptr;
    m_puller.reset();
}

// Keeps a thread object or allocator that already exists, so it can run again after
// ReleaseResources to rebuild what is gone.
HRESULT CBaseNavFilter::CreateResources() {
    if (!m_puller) m_puller.reset(new (std::nothrow) CPuller(this));
    if (!m_puller) return E_OUTOFMEMORY;
    if (!m_allocator) {
        HRESULT hr = S_OK;
        CMemAllocator* allocator =
            new (std::nothrow) CMemAllocator(NAME("CSequential Allocator"), nullptr, &hr);
        if (!allocator) return E_OUTOFMEMORY;
        // Takes the filter's single reference to the new object; m_baseAllocator points to the
        // same object uncounted and must be cleared with it.
        allocator->NonDelegatingQueryInterface(IID_IMemAllocator,
                                               reinterpret_cast<void**>(&m_allocator));
        m_baseAllocator = allocator;
        if (FAILED(hr)) {
            m_allocator->Release();
            m_allocator = nullptr;
            m_baseAllocator = nullptr;
            return hr;
        }
    }
    // 600 buffers of 2057 bytes, about 1.2 MB, with no alignment or prefix.
    ALLOCATOR_PROPERTIES wanted{kNavBuffers, kNavBufferSize, 1, 0}, actual{};
    HRESULT hr = m_allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    m_puller->SetAllocator(m_baseAllocator);
    return S_OK;
}

void CBaseNavFilter::ReleaseResources() {
    RemoveAllPins();
    if (m_puller) m_puller->Stop();
    if (m_allocator) m_allocator->Release();
    m_allocator = nullptr;
    m_baseAllocator = nullptr;
    // Clears the thread object's uncounted pointer, as the allocator may be gone by now.
    if (m_puller) m_puller->SetAllocator(nullptr);
}

int CBaseNavFilter::GetPinCount() {
    CAutoLock lock(&m_pinListLock);
    return static_cast<int>(m_pins.size());
}

CBasePin* CBaseNavFilter::GetPin(int n) {
    CAutoLock lock(&m_pinListLock);
    if (n < 0 || static_cast<size_t>(n) >= m_pins.size()) return nullptr;
    return m_pins[n];
}

CNavOutputPin* CBaseNavFilter::AddPin(LPCWSTR name, const NavHookRecord& hooks) {
    HRESULT hr = S_OK;
    CNavOutputPin* pin = new (std::nothrow) CNavOutputPin(this, &m_filterLock, &hr, name, hooks);
    if (!pin) return nullptr;
    if (FAILED(hr)) {
        delete pin;
        return nullptr;
    }
    // Filter lock first, then the list lock, as in RemoveAllPins; the opposite order in one of
    // them could deadlock.
    CAutoLock lock(&m_filterLock);
    CAutoLock listLock(&m_pinListLock);
    m_pins.push_back(pin);
    return pin;
}

void CBaseNavFilter::RemoveAllPins() {
    CAutoLock lock(&m_filterLock);
    CAutoLock listLock(&m_pinListLock);
    for (CNavOutputPin* pin : m_pins) {
        if (IPin* peer = pin->GetConnected()) {
            // Both ends are disconnected before the pin is deleted, so the peer keeps no link to
            // it.
            peer->Disconnect();
            pin->Disconnect();
        }
        delete pin;
    }
    m_pins.clear();
}

STDMETHODIMP CBaseNavFilter::Pause() {
    if (m_State == State_Paused) return S_OK;
    if (!m_puller) return S_FALSE;
    CAutoLock lock(&m_filterLock);
    // Going from running to paused skips this block, as the pins and thread are already at work.
    if (m_State == State_Stopped) {
        for (CNavOutputPin* pin : m_pins)
            if (pin->IsConnected()) pin->Active();
        CAutoLock receive(&m_receiveLock);
        m_puller->StartIfReady();
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseNavFilter::Stop() {
    if (m_State == State_Stopped) return S_OK;
    CAutoLock lock(&m_filterLock);
    if (m_puller) m_puller->Stop();
    CAutoLock receive(&m_receiveLock);
    for (CNavOutputPin* pin : m_pins)
        if (pin->IsConnected()) pin->Inactive();
    m_State = State_Stopped;
    return S_OK;
}

HRESULT CBaseNavFilter::BeginFlush() {
    for (CNavOutputPin* pin : m_pins)
        if (pin->IsConnected()) pin->DeliverBeginFlush();
    return S_OK;
}

HRESULT CBaseNavFilter::EndFlush() {
    for (CNavOutputPin* pin : m_pins)
        if (pin->IsConnected()) pin->DeliverEndFlush();
    return S_OK;
}

HRESULT CBaseNavFilter::EndOfStream() {
    DvdLog("[DVDSourceFilter] CBaseNavFilter::EndOfStream start");
    for (CNavOutputPin* pin : m_pins)
        if (pin->IsConnected()) pin->DeliverEndOfStream();
    DvdLog("[DVDSourceFilter] CBaseNavFilter::EndOfStream end");
    return S_OK;
}
