// The filter base: pins by name, the region allocator bound to the pull
// thread, and the state changes that start and stop it.
#include "bdsplitter/splitter_filter.h"

#include <cstring>

#include "bdsplitter/debug_print.h"
#include "bdsplitter/puller.h"
#include "bdsplitter/sequential_allocator.h"

namespace {

// 200 buffers of 0x28000 (163,840) bytes make a region of 32,768,000 bytes.
constexpr LONG kRegionBuffers = 200;
constexpr LONG kRegionBufferSize = 0x28000;

// The position of a name is its slot number, so the order here has to match the SLOT_ constants
// that callers pass to Slot().
const char16_t* const kSlotNames[kPinSlots] = {u"Video",    u"SecVideo", u"Audio",
                                               u"SecAudio", u"MVIG",     u"MVPG"};

bool SameName(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

}  // namespace

CBaseSplitterFilter::CBaseSplitterFilter(LPUNKNOWN outer, REFCLSID clsid)
    : CBaseFilter(nullptr, outer, &m_filterLock, clsid),
      m_puller(new (std::nothrow) CPuller(this)) {}

// ReleaseResources takes a lock that lives inside the puller, so the puller has to go last.
CBaseSplitterFilter::~CBaseSplitterFilter() {
    ReleaseResources();
    m_puller.reset();
}

// A static function, since the hook record holds a plain function pointer. The filter pointer that
// AddPin stores in the record comes back here and leads to the virtual PreDeliver.
LONG CBaseSplitterFilter::PreDeliverThunk(IMediaSample* sample, void* filter) {
    return static_cast<CBaseSplitterFilter*>(filter)->PreDeliver(sample);
}

// Call this from the body of the derived constructor or later: it ends in the virtual
// OnAllocatorReady, where a filter adds its pins. Once the allocator exists, a further call
// returns S_OK without running OnAllocatorReady again.
HRESULT CBaseSplitterFilter::CreateAllocator() {
    if (m_allocator) return S_OK;
    if (!m_puller) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    auto* allocator = new (std::nothrow) CSequentialAllocator(&hr);
    if (!allocator) return E_OUTOFMEMORY;
    // The first reference is taken before hr is looked at, so that each failure path can dispose
    // of the object with Release.
    allocator->AddRef();
    if (FAILED(hr)) {
        allocator->Release();
        return hr;
    }
    ALLOCATOR_PROPERTIES wanted{kRegionBuffers, kRegionBufferSize, 1, 0}, actual{};
    hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr)) {
        allocator->Release();
        return hr;
    }
    // The reference taken above passes to m_allocator; ReleaseResources gives it back.
    m_allocator = allocator;
    m_puller->SetAllocator(allocator);
    return OnAllocatorReady();
}

// Can run twice, from a derived destructor and then from the base one: the second run finds no
// pins and a null allocator. The puller is stopped before its allocator is taken away, because the
// pull thread works on it.
void CBaseSplitterFilter::ReleaseResources() {
    RemoveAllPins();
    if (m_puller) {
        CAutoLock lock(&m_puller->m_AccessLock);
        m_puller->Stop();
        m_puller->SetAllocator(nullptr);
    }
    if (m_allocator) m_allocator->Release();
    m_allocator = nullptr;
}

int CBaseSplitterFilter::GetPinCount() {
    CAutoLock lock(&m_pinListLock);
    return static_cast<int>(m_pins.size());
}

CBasePin* CBaseSplitterFilter::GetPin(int n) {
    CAutoLock lock(&m_pinListLock);
    if (n < 0 || static_cast<size_t>(n) >= m_pins.size()) return nullptr;
    return m_pins[n];
}

// The name picks the slot, and a name outside the table still gives a listed pin without one. The
// returned interface works on the pin itself, so it must not be used after RemoveAllPins.
CStreamNotify* CBaseSplitterFilter::AddPin(LPCWSTR name, void (*postDeliver)(IMediaSample*, void*),
                                           int number) {
    NavHookRecord hooks{&CBaseSplitterFilter::PreDeliverThunk, postDeliver, 0, this};
    // Video and secondary video pass empty samples on for their type changes.
    hooks.deliverEmpty = number == 0 || number == 1;
    HRESULT hr = S_OK;
    auto* pin =
        new (std::nothrow) CSplitterOutputPin(this, &m_filterLock, &hr, name, number, hooks);
    if (!pin) return nullptr;
    if (FAILED(hr)) {
        delete pin;
        return nullptr;
    }
    // Filter lock first, then the list lock, as in RemoveAllPins; the opposite order in one of
    // them could deadlock.
    CAutoLock lock(&m_filterLock);
    CAutoLock listLock(&m_pinListLock);
    for (int i = 0; i < kPinSlots; ++i)
        if (name && SameName(name, kSlotNames[i])) m_slots[i] = pin;
    m_pins.push_back(pin);
    // Tells open pin enumerators that their view of the list is out of date.
    IncrementPinVersion();
    return pin->StreamNotify();
}

void CBaseSplitterFilter::RemoveAllPins() {
    CAutoLock lock(&m_filterLock);
    CAutoLock listLock(&m_pinListLock);
    for (CSplitterOutputPin* pin : m_pins) {
        IncrementPinVersion();
        // The peer goes first: GetConnected adds no reference, and the pin's own Disconnect drops
        // the one that keeps the peer alive.
        if (IPin* peer = pin->GetConnected()) {
            peer->Disconnect();
            pin->Disconnect();
        }
        // Deleted, not released: base class pins have no lifetime count of their own, their
        // references count on the filter.
        delete pin;
    }
    m_pins.clear();
    // Slot() would otherwise still hand out the deleted pins.
    std::memset(m_slots, 0, sizeof m_slots);
}

void CBaseSplitterFilter::DiscardPending() {
    if (m_allocator) m_allocator->Flush();
}

HRESULT CBaseSplitterFilter::EndFlush() {
    // The parse holds pointers into the pending bytes while it runs: a flush
    // from another thread waits for the pass to end (the lock is recursive
    // for the pull thread's own flushes). A filter whose parse takes its own
    // locks inside the receive lock overrides this and discards on the pull
    // thread only.
    CAutoLock receive(&m_receiveLock);
    DiscardPending();
    return S_OK;
}

// Unparsed bytes are dropped, but samples already queued hold their own references to region
// buffers, so they still go out before the end mark. Pause clears the flag again.
HRESULT CBaseSplitterFilter::EndOfStream() {
    m_bMediaStreamEnd = 1;
    DiscardPending();
    for (CSplitterOutputPin* pin : m_pins)
        if (pin->IsConnected()) pin->DeliverEndOfStream();
    return S_OK;
}

// One pass: the new bytes join those left over, ParseData sees the whole run, and what it does not
// consume waits for the next pass. With 100-byte packets and 250 bytes pending, 200 are consumed
// and 50 stay. CreateAllocator must have succeeded before.
HRESULT CBaseSplitterFilter::Process(IMediaSample* sample) {
    const LONG length = sample->GetActualDataLength();
    if (length) m_allocator->AddFilled(sample, length, false);
    BYTE* start = nullptr;
    LONG pending = 0;
    m_allocator->Pending(&start, &pending);
    LONG consumed = 0;
    const HRESULT result = ParseData(start, pending, &consumed);
    // Ends reading without ending the stream: the consumed count is ignored, the pending bytes go,
    // and the pins get no end of stream.
    if (result == PARSE_STOP) {
        DebugPrintLine(
            "[Splitter]: Process return S_FALSE!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
        DiscardPending();
        return S_FALSE;
    }
    m_allocator->Consume(consumed);
    for (CSplitterOutputPin* pin : m_pins) pin->Wake();
    if (result == S_FLUSH_STATUS) {
        DebugPrintLine(
            "[Splitter]: Process return S_FLUSH_STATUS "
            "BeginFlush!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
        BeginFlush();
        EndFlush();
    } else if (result == S_END_OF_STREAM) {
        DebugPrintLine("[BDMV Filter] EndOfStream()!");
        EndOfStream();
    }
    return S_OK;
}

// Only the step from Stopped activates pins and flushes; from Running the state alone changes and
// the pull thread goes on.
STDMETHODIMP CBaseSplitterFilter::Pause() {
    DebugPrintLine("[BDMV Filter] CBaseSplitterFilter::Pause start");
    if (m_State == State_Paused) return S_OK;
    if (!m_puller) return E_FAIL;
    {
        CAutoLock lock(&m_filterLock);
        if (m_State == State_Stopped) {
            for (CSplitterOutputPin* pin : m_pins)
                if (pin->IsConnected()) pin->Active();
            CAutoLock receive(&m_receiveLock);
            m_bMediaStreamEnd = 0;
            BeginFlush();
            EndFlush();
            m_State = State_Paused;
            // Repeated because a filter may override EndFlush so that it discards on the pull
            // thread only.
            DiscardPending();
        } else {
            m_State = State_Paused;
        }
    }
    if (!m_puller->Started()) {
        CAutoLock access(&m_puller->m_AccessLock);
        HRESULT hr = m_puller->Start();
        if (FAILED(hr)) {
            DebugPrintLine("[BDMV Filter] CBaseSplitterFilter::Pause StartThread failed");
            return hr;
        }
    }
    DebugPrintLine("[BDMV Filter] CBaseSplitterFilter::Pause end");
    return S_OK;
}

// From Stopped the way leads through Pause, which takes the filter lock a second time on this
// thread. If the filter is already running, only the start time changes and the pins are not told.
STDMETHODIMP CBaseSplitterFilter::Run(REFERENCE_TIME start) {
    DebugPrintLine("[BDMV Filter] CBaseSplitterFilter::Run start");
    CAutoLock lock(&m_filterLock);
    {
        CAutoLock startLock(&m_startLock);
        m_tStart = start;
    }
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State != State_Running) {
        for (CSplitterOutputPin* pin : m_pins) {
            if (!pin->IsConnected()) continue;
            HRESULT hr = pin->Run(start);
            if (FAILED(hr)) return hr;
        }
    }
    m_State = State_Running;
    DebugPrintLine("[BDMV Filter] CBaseSplitterFilter::Run end");
    return S_OK;
}

// Uses the small start lock, so a thread asking for the time does not wait for a state change that
// holds the filter lock.
HRESULT CBaseSplitterFilter::StreamTime(REFERENCE_TIME* t) {
    CAutoLock startLock(&m_startLock);
    return CBaseFilter::StreamTime(t);
}

STDMETHODIMP CBaseSplitterFilter::Stop() {
    DebugPrintLine("[BDMV Filter] CBaseSplitterFilter::Stop start");
    if (m_State != State_Stopped) {
        CAutoLock lock(&m_filterLock);
        if (m_puller) {
            CAutoLock access(&m_puller->m_AccessLock);
            // The thread stops before the receive lock is taken: a parse pass runs under that
            // lock, so waiting for the thread while holding it could deadlock. It also means that
            // no pass delivers while the queues are torn down.
            m_puller->Stop();
        }
        CAutoLock receive(&m_receiveLock);
        for (CSplitterOutputPin* pin : m_pins)
            if (pin->IsConnected()) pin->Inactive();
        m_State = State_Stopped;
        DiscardPending();
    }
    DebugPrintLine("[BDMV Filter] CBaseSplitterFilter::Stop end");
    return S_OK;
}
