/*
 * Splits an ASF byte stream into one video and one audio output pin. When the input connects, the
 * header is probed, a parser is opened and pins are built from the stream facts it reports. While
 * streaming, each input buffer goes through Receive into the input ring and then to the parser's
 * Process. In pull mode the parser reads file bytes back through ASFReadData, and in both modes it
 * hands out payloads through SendData, which passes them to the matching pin. The parser lock
 * covers a whole Process call, so flushing and stopping must first free whatever that call may be
 * waiting on.
 */
#include "wmdemux_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "asf_input_pin.h"
#include "asf_media_types.h"
#include "asf_output_pin.h"
#include "baseclasses/trace.h"

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&GUID_NULL, &GUID_NULL}};
const AMOVIESETUP_MEDIATYPE kAudioTypes[] = {{&GUID_NULL, &GUID_NULL}};
RAVO_FOURCC_GUID(kSubtypeWMV3, 0x33564D57);
RAVO_FOURCC_GUID(kSubtypeWMVA, 0x41564D57);
const AMOVIESETUP_MEDIATYPE kVideoTypes[] = {{&MEDIATYPE_Video, &kSubtypeWMV3},
                                             {&MEDIATYPE_Video, &kSubtypeWMVA}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kInputTypes},
    {u"Audio Output", FALSE, TRUE, TRUE, FALSE, &GUID_NULL, nullptr, 1, kAudioTypes},
    {u"Video Output", FALSE, TRUE, TRUE, FALSE, &GUID_NULL, nullptr, 2, kVideoTypes},
};

// Keeps the low 32 bits of a pointer for the trace lines. On a 64-bit build two objects could
// print the same value, so it serves as a log tag and not as an identity.
DWORD Id(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

constexpr REFERENCE_TIME kStopSlack = 5000000;  // the parser stops half a second late
// Stands for "no stop" in SetSegmentTimes and is the ceiling SaturatedSpan clamps to.
constexpr REFERENCE_TIME kMaxTime = 0x7FFFFFFFFFFFFFFFLL;
// Used by GetInputPacketSize when there is no parser, or when it fails or reports zero, so the
// input ring does not get buffers sized for an empty packet.
constexpr ULONG kDefaultPacket = 65536;

// The ASF Header Object, as stored.
constexpr BYTE kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                  0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// Length of a segment plus the half-second slack, clamped to 0..kMaxTime. Start 10000000 and stop
// 30000000 give 25000000. A stop of kMaxTime with start 0 would overflow 64 bits once the slack is
// added, hence the 128-bit sum, and it comes out as kMaxTime. A stop more than the slack before
// the start gives 0.
REFERENCE_TIME SaturatedSpan(REFERENCE_TIME start, REFERENCE_TIME stop) {
    __int128 d = static_cast<__int128>(stop) - start + kStopSlack;
    return d > kMaxTime ? kMaxTime : d < 0 ? 0 : static_cast<REFERENCE_TIME>(d);
}

}  // namespace

extern const AMOVIESETUP_FILTER g_WmdemuxSetup = {&CLSID_VelWmdemux, u"Velquin Wmdemux", 0x200000,
                                                  3, kPins};

namespace wmdemux {

// A failure inside the constructor is reported through phr while the object is still returned, so
// the caller has to look at both.
CUnknown* CWmdemux::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) CWmdemux(pUnk, phr);
    if (!filter) *phr = E_OUTOFMEMORY;
    return filter;
}

// Creates just the input pin. Output pins do not exist until CompleteInputConnection has parsed a
// header, so a fresh filter reports one pin.
CWmdemux::CWmdemux(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("CLSID_VelWmdemux"), pUnk, &m_csFilter, CLSID_VelWmdemux, phr) {
    m_pInputPin = new (std::nothrow) CASFInputPin(this, &m_csFilter, phr);
    if (!m_pInputPin && phr) *phr = E_OUTOFMEMORY;
    TracePrint(4, "0x%x Create Wmdemux", Id(this));
}

CWmdemux::~CWmdemux() {
    // Must run while the input pin still exists: it clears a mark on its pull pin, and it
    // disconnects and releases the output pins before the filter goes away.
    Cleanup();
    delete m_pInputPin;
    m_pInputPin = nullptr;
    TracePrint(4, "0x%x Destroy Wmdemux!", Id(this));
}

STDMETHODIMP CWmdemux::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IWmdemuxSpecialFeature)
        return GetInterface(static_cast<IWmdemuxSpecialFeature*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CWmdemux::GetPinCount() {
    CAutoLock lock(&m_csPinList);
    return 1 + static_cast<int>(m_outputPins.size());
}

// Index 0 is the input pin and outputs follow in creation order. With two outputs, 2 maps to
// element 1 of the list, and 3 or a negative index gives null.
CBasePin* CWmdemux::GetPin(int n) {
    CAutoLock lock(&m_csPinList);
    if (n == 0) return m_pInputPin;
    if (n < 0 || static_cast<size_t>(n) > m_outputPins.size()) return nullptr;
    return m_outputPins[static_cast<size_t>(n - 1)];
}

// Returns a copy so that callers can loop and call into pins without holding the list lock, and so
// that RemoveOutputPins can erase while it loops. The copy takes no references, so a pin removed
// meanwhile leaves a dangling pointer in it.
std::vector<CASFOutputPin*> CWmdemux::OutputPins() {
    CAutoLock lock(&m_csPinList);
    return m_outputPins;
}

// Compares the text of the names, not the pointers. CreateOutputPin calls this with the pin-list
// lock already held, so that lock has to be re-entrant.
IPin* CWmdemux::FindOutputPin(const WCHAR* name) {
    CAutoLock lock(&m_csPinList);
    for (CASFOutputPin* pin : m_outputPins)
        if (std::u16string_view(pin->Name()) == std::u16string_view(name)) return pin;
    return nullptr;
}

InputMode CWmdemux::GetInputMode() {
    CAutoLock lock(&m_csMode);
    return m_nInputMode;
}

void CWmdemux::SetInputMode(InputMode mode) {
    CAutoLock lock(&m_csMode);
    m_nInputMode = mode;
}

// Succeeds for any non-null size, with the default standing in for a missing answer, so
// CreateOutputPins can use the value without checking the result.
HRESULT CWmdemux::GetInputPacketSize(ULONG* size) {
    CheckPointer(size, E_POINTER);
    uint32_t packet = 0;
    if (!m_pOps || m_pOps->GetPacketSize(m_pOps, &packet) != 0 || packet == 0)
        packet = kDefaultPacket;
    *size = packet;
    return S_OK;
}

// --- IWmdemuxSpecialFeature ---

STDMETHODIMP CWmdemux::SetParameter(DWORD code, void* value) {
    CheckPointer(value, E_POINTER);
    switch (code) {
        // Accepted without reading the value. Rate changes come in through SetRate or
        // SetFilterRate.
        case kWmdemuxRate:
            return S_OK;
        // Kept in the member as well as passed on, because the parser may not exist yet.
        // OpenParser applies the stored value to each parser it creates.
        case kWmdemuxExactSeek: {
            CAutoLock lock(&m_csParser);
            m_nExactSeek = *static_cast<int*>(value);
            if (m_pOps) m_pOps->SetExactSeek(m_pOps, m_nExactSeek);
            return S_OK;
        }
        case kWmdemuxPosition:
            SetPosition(*static_cast<LONGLONG*>(value));
            return S_OK;
        // Both protection switches are read by CreateOutputPins during connection, so they have to
        // be set before the input connects. Changing one later neither adds nor removes pins.
        case kWmdemuxAllowOldDrm:
            m_bAllowOldDrm = *static_cast<int*>(value) != 0;
            return S_OK;
        case kWmdemuxAllowPlayReady:
            m_bAllowPlayReady = *static_cast<int*>(value) != 0;
            return S_OK;
        default:
            return E_NOTIMPL;
    }
}

// The position is brought up to date by the call itself, so reading it takes the filter lock. The
// rate is the stored value, which may still be waiting for Receive to pass it to the parser.
STDMETHODIMP CWmdemux::GetParameter(DWORD code, void* value) {
    CheckPointer(value, E_POINTER);
    switch (code) {
        case kWmdemuxRate:
            *static_cast<double*>(value) = Rate();
            return S_OK;
        case kWmdemuxPosition:
            *static_cast<LONGLONG*>(value) = UpdatePosition();
            return S_OK;
        default:
            return E_NOTIMPL;
    }
}

// --- Connection ---

HRESULT CWmdemux::CompleteInputConnection(IPin* pPin) {
    // The input mode has to be chosen before this runs, since it decides how the header is read. A
    // peer that is not an output pin is accepted without opening anything.
    CheckPointer(pPin, E_POINTER);
    PIN_DIRECTION dir = PINDIR_INPUT;
    if (FAILED(pPin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return S_OK;
    CAutoLock lock(&m_csConnect);
    if (GetInputMode() == InputMode::None) return E_FAIL;
    HRESULT hr = OpenParser();
    if (SUCCEEDED(hr)) {
        // Pins of an earlier connection go first, because CreateOutputPin refuses a name that is
        // already in the list.
        RemoveOutputPins();
        hr = CreateOutputPins();
    }
    if (FAILED(hr)) return hr;
    CAutoLock pins(&m_csPinList);
    // CreateOutputPins returns success without pins for protected content that is not allowed.
    // This check turns that case into a failed connection.
    return m_outputPins.empty() ? E_FAIL : S_OK;
}

// Checks the 30 fixed bytes at the start of an ASF header before a parser is created: the 16-byte
// GUID, an 8-byte size and a 4-byte count, which put the two reserved bytes at offsets 28 and 29.
// A shorter source or a short read fails.
HRESULT CWmdemux::ProbeHeader() {
    BYTE probe[30];
    if (GetInputMode() == InputMode::Pull) {
        demux::CReaderHolder* holder =
            m_pInputPin->PullPin() ? m_pInputPin->PullPin()->Holder() : nullptr;
        if (!holder) return E_FAIL;
        LONGLONG total = 0;
        if (FAILED(holder->Length(&total)) || total < 30) return E_FAIL;
        LONGLONG pos = 0;
        LONG got = 0;
        if (holder->SyncRead(0, 30, probe, &pos, &got) != S_OK || got != 30) return E_FAIL;
    } else {
        if (m_pushHeader.size() < 30) return E_FAIL;
        memcpy(probe, m_pushHeader.data(), 30);
    }
    if (memcmp(probe, kHeaderGuid, 16) != 0 || probe[28] != 1 || probe[29] != 2) return E_FAIL;
    return S_OK;
}

HRESULT CWmdemux::OpenParser() {
    CAutoLock lock(&m_csParser);
    // An open parser is kept, so a repeated call costs nothing and loses no state. Cleanup must
    // have destroyed the old one before a different source can be parsed.
    if (m_pOps) return S_OK;
    if (FAILED(ProbeHeader())) return E_OUTOFMEMORY;
    const InputMode mode = GetInputMode();
    if (mode != InputMode::Pull && mode != InputMode::Push) return E_FAIL;
    // Push mode has no length to ask for and leaves all bits set. In pull mode the real length
    // replaces it.
    uint64_t size = ~0ull;
    if (mode == InputMode::Pull) {
        demux::CReaderHolder* holder =
            m_pInputPin->PullPin() ? m_pInputPin->PullPin()->Holder() : nullptr;
        if (!holder) return E_POINTER;
        LONGLONG total = 0;
        HRESULT hr = holder->Length(&total);
        if (FAILED(hr)) return hr;
        size = static_cast<uint64_t>(total);
        // Set before Open and ParseHeader because both may read through ASFReadData, which checks
        // positions against this length.
        m_llFileLength = total;
    }
    m_pOps = AsfParserCreate();
    if (!m_pOps) return E_OUTOFMEMORY;
    // Drops bytes cached from an earlier source, which would otherwise answer the new parser's
    // first reads.
    m_readAhead.Invalidate();
    // The 64-bit size goes in as low and high halves: 0x100000010 becomes 0x10 and 1.
    if (m_pOps->Open(m_pOps, this, static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32),
                     &CWmdemux::ASFReadData, &CWmdemux::SendData) != 0) {
        // Takes the parser lock again on the same thread, so that lock must be re-entrant as well.
        DestroyParser();
        return E_FAIL;
    }
    const int r = mode == InputMode::Pull
                      ? m_pOps->ParseHeader(m_pOps, nullptr, 0)
                      : m_pOps->ParseHeader(m_pOps, m_pushHeader.data(),
                                            static_cast<uint32_t>(m_pushHeader.size()));
    if (r != 0) {
        DestroyParser();
        return E_FAIL;
    }
    m_pOps->SetExactSeek(m_pOps, m_nExactSeek);
    return S_OK;
}

void CWmdemux::DestroyParser() {
    CAutoLock lock(&m_csParser);
    if (m_pOps) m_pOps->Destroy(&m_pOps);
    m_pOps = nullptr;
}

// Shares a fixed budget of 73400320 bytes among equal buffers, with the count held between 8 and
// 500. A known object size is used directly, so 5000-byte objects would give 14680 buffers and are
// cut to 500, while 10 MiB objects would give 7 and are raised to 8.
void CWmdemux::OutputBuffers(bool video, ULONG maxObjectSize, LONG width, LONG height, LONG* size,
                             LONG* count) {
    LONGLONG bytes = maxObjectSize;
    // Without an object size the picture decides: 640 x 480 gives 307200 bytes and 238 buffers,
    // while any height above 1000 gives 1 MiB and 70 buffers. A zero area falls back to 512 KiB,
    // which also keeps the division below from dividing by zero.
    if (video && bytes == 0) {
        // Absolute values in 64 bits: a negative height means top-down.
        const LONGLONG w = std::llabs(static_cast<LONGLONG>(width));
        const LONGLONG h = std::llabs(static_cast<LONGLONG>(height));
        bytes = h > 1000 ? 0x100000 : w * h;
        if (bytes == 0) bytes = 0x80000;
    }
    if (!video && bytes == 0) bytes = 0x40000;
    // The cap also makes the narrowing to LONG lossless, since a ULONG object size may exceed what
    // a LONG holds.
    bytes = std::min<LONGLONG>(bytes, kOutputBudget);
    *size = static_cast<LONG>(bytes);
    // Never 5 or fewer: the output allocator keeps five back, and would then
    // never hand a buffer out.
    *count = static_cast<LONG>(
        std::clamp<LONGLONG>(kOutputBudget / bytes, kMinOutputBuffers, kMaxOutputBuffers));
}

// Builds up to two pins from the parser's stream facts. One stream failing does not stop the
// other; the call fails when neither yields a pin.
HRESULT CWmdemux::CreateOutputPins() {
    if (!m_pOps) return E_POINTER;
    int kind = 0;
    if (m_pOps->GetProtection(m_pOps, &kind) != 0) return E_FAIL;
    // Protected content is never decrypted; it passes only when allowed.
    if ((kind == 1 && !m_bAllowOldDrm) || (kind == 2 && !m_bAllowPlayReady)) return S_OK;

    REFERENCE_TIME videoDuration = 0, audioDuration = 0;
    AsfVideoInfo* video = nullptr;
    if (m_pOps->GetVideoInfo(m_pOps, &video) == 0 && video) {
        // The parser's milliseconds become 100 ns units: 5000 turns into 50000000. Widening before
        // the multiplication keeps long files from overflowing 32 bits.
        videoDuration = static_cast<REFERENCE_TIME>(video->duration) * 10000;
        CASFOutputPin* pin = nullptr;
        if (SUCCEEDED(CreateOutputPin(u"Video", video, nullptr, &pin))) {
            LONG size = 0, count = 0;
            OutputBuffers(true, video->maxObjectSize, video->biWidth, video->biHeight, &size,
                          &count);
            m_cbVideoBuffer = size;
            pin->SetBuffers(size, count);
            pin->SetStreamType(StreamType::Video);
            // Published last, so SendData, which finds its pin through this pointer, does not see
            // one without its buffer sizes and stream type.
            m_pVideoPin = pin;
        }
    }
    // Freed on the pointer alone, so a description handed out by a failing call, or one whose pin
    // could not be created, is released too.
    if (video) m_pOps->FreeVideoInfo(m_pOps, &video);
    AsfAudioInfo* audio = nullptr;
    if (m_pOps->GetAudioInfo(m_pOps, &audio) == 0 && audio) {
        audioDuration = static_cast<REFERENCE_TIME>(audio->duration) * 10000;
        CASFOutputPin* pin = nullptr;
        if (SUCCEEDED(CreateOutputPin(u"Audio", nullptr, audio, &pin))) {
            LONG size = 0, count = 0;
            OutputBuffers(false, audio->maxObjectSize, 0, 0, &size, &count);
            m_cbAudioBuffer = size;
            pin->SetBuffers(size, count);
            pin->SetStreamType(StreamType::Audio);
            m_pAudioPin = pin;
        }
    }
    if (audio) m_pOps->FreeAudioInfo(m_pOps, &audio);
    if (!m_pVideoPin && !m_pAudioPin) return E_FAIL;
    // The longer stream sets the length of the whole file, so seeking can reach the end of both.
    m_rtDuration = std::max(videoDuration, audioDuration);

    ULONG packet = 0;
    GetInputPacketSize(&packet);
    if (GetInputMode() == InputMode::Pull) {
        demux::CReaderHolder* holder =
            m_pInputPin->PullPin() ? m_pInputPin->PullPin()->Holder() : nullptr;
        if (!holder) return E_POINTER;
        LONGLONG total = 0;
        HRESULT hr = holder->Length(&total);
        if (FAILED(hr)) return hr;
        const uint64_t size = static_cast<uint64_t>(total);
        if (m_pOps->SetFileSize(m_pOps, &size) != 0) return E_FAIL;
        m_llFileLength = total;
    }
    // The ring is resized only while stopped, because an allocator's buffers cannot be changed
    // while they are in use.
    if (IsStopped()) return SizeInputAllocator(packet);
    return S_OK;
}

// Asks for 100 buffers, each one packet plus 256 bytes. The default packet gives 65792 bytes per
// buffer. Without a ring there is nothing to size, and that counts as success.
HRESULT CWmdemux::SizeInputAllocator(ULONG packetSize) {
    demux::CSequentialAllocator* ring = m_pInputPin->Ring();
    if (!ring) return S_OK;
    ALLOCATOR_PROPERTIES want{kInputBuffers, static_cast<LONG>(packetSize) + kInputSlack, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    return ring->SetProperties(&want, &actual);
}

HRESULT CWmdemux::CreateOutputPin(const WCHAR* name, const AsfVideoInfo* video,
                                  const AsfAudioInfo* audio, CASFOutputPin** ppPin) {
    if (!name || (!video && !audio)) return E_POINTER;
    CAutoLock lock(&m_csPinList);
    if (FindOutputPin(name)) return VFW_E_DUPLICATE_NAME;
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) CASFOutputPin(this, &m_csFilter, &m_csSeeking, &hr, name);
    if (!pin) return E_OUTOFMEMORY;
    // The list's own reference. The non-delegating call counts on the pin itself, whereas a pin's
    // plain AddRef counts on its filter and would keep the filter alive through its own pin.
    pin->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pin->NonDelegatingRelease();
        return hr;
    }
    m_outputPins.push_back(pin);
    IncrementPinVersion();
    if (video) {
        // The VideoInfo2 type is added ahead of the VideoInfo type, so it comes first in the pin's
        // list.
        CMediaType info2, info;
        hr = BuildVideoInfoType(video, m_bAllowPlayReady, &info);
        if (SUCCEEDED(hr)) hr = BuildVideoInfo2Type(video, m_bAllowPlayReady, &info2);
        if (SUCCEEDED(hr)) hr = pin->AddMediaType(&info2);
        if (SUCCEEDED(hr)) hr = pin->AddMediaType(&info);
    } else {
        CMediaType wave;
        hr = BuildWaveFormatType(audio, m_bAllowPlayReady, &wave);
        if (SUCCEEDED(hr)) hr = pin->AddMediaType(&wave);
    }
    if (FAILED(hr)) {
        // By now the pin is in the list, so it has to leave through RemoveOutputPin, which also
        // drops the reference and advances the pin version. A bare release would leave a dangling
        // entry.
        RemoveOutputPin(pin);
        return hr;
    }
    *ppPin = pin;
    return S_OK;
}

// Takes the pin out of the list and the stream pointers first, so no lookup finds it while it is
// being torn down. A pin not in the list is ignored, which prevents a second release.
void CWmdemux::RemoveOutputPin(CASFOutputPin* pPin) {
    CAutoLock lock(&m_csPinList);
    auto it = std::find(m_outputPins.begin(), m_outputPins.end(), pPin);
    if (it == m_outputPins.end()) return;
    m_outputPins.erase(it);
    if (m_pVideoPin == pPin) m_pVideoPin = nullptr;
    if (m_pAudioPin == pPin) m_pAudioPin = nullptr;
    // Both ends are disconnected, since each Disconnect drops just its own side. The reference is
    // given up afterwards because the pin is still used here.
    if (IPin* peer = pPin->GetConnected()) {
        peer->Disconnect();
        pPin->Disconnect();
    }
    pPin->NonDelegatingRelease();
    IncrementPinVersion();
}

void CWmdemux::RemoveOutputPins() {
    for (CASFOutputPin* pin : OutputPins()) RemoveOutputPin(pin);
}

// Returns the filter to its unconnected state, both when the input disconnects and on destruction.
// The input pin is tested for null because the constructor may have failed to create it. The
// protection and exact-seek settings survive for the next connection.
void CWmdemux::Cleanup() {
    m_dRate = 1.0;
    SetInputMode(InputMode::None);
    m_pVideoPin = nullptr;
    m_pAudioPin = nullptr;
    m_cbVideoBuffer = m_cbAudioBuffer = 0;
    m_bEndOfData = false;
    m_bPacing = false;
    m_seekLeader.Reset();
    if (m_pInputPin && m_pInputPin->PullPin()) m_pInputPin->PullPin()->ClearFirstBufferMark();
    m_pushHeader.clear();
    RemoveOutputPins();
    DestroyParser();
    m_readAhead.Invalidate();
}

// Stores the rate and leaves a flag for Receive, which passes it to the parser before its next
// Process call. That avoids waiting here for the parser lock, which a running Process may hold for
// long. S_FALSE means nothing changed.
HRESULT CWmdemux::SetRate(double rate) {
    CAutoLock lock(&m_csSeeking);
    if (!m_pOps) return S_FALSE;
    if (!m_pInputPin->PullPin()) return E_FAIL;
    if (rate == 0) return E_FAIL;
    if (rate == m_dRate) return S_FALSE;
    m_dRate = rate;
    m_bParserRatePending = true;
    return S_OK;
}

// --- Position and segments ---

REFERENCE_TIME CWmdemux::UpdatePosition() {
    CAutoLock lock(&m_csFilter);
    return m_position.Update(*this, m_State, Rate(), Duration());
}

void CWmdemux::SetPosition(REFERENCE_TIME position) {
    CAutoLock lock(&m_csFilter);
    m_position.Set(position);
    if (m_State != State_Stopped) m_position.MarkClock(*this);
}

// Two separate uses. With sync and a start, the position and every pin's segment start move and
// the stop is ignored. Without sync, both times are needed and set the stop side. Other
// combinations return E_POINTER.
HRESULT CWmdemux::SetSegmentTimes(const REFERENCE_TIME* pStart, const REFERENCE_TIME* pStop,
                                  bool sync) {
    if (!m_pOps || !m_pInputPin->PullPin()) return E_POINTER;
    if (sync && pStart) {
        CAutoLock lock(&m_csPinTime);
        SetPosition(*pStart);
        for (CASFOutputPin* pin : OutputPins()) pin->SetSegmentStart(*pStart);
        return S_OK;
    }
    if (!sync && pStart && pStop) {
        // A stop of -1 means play to the end. Start 20000000 with stop 50000000 gives the pins and
        // the parser a span of 35000000, slack included.
        const REFERENCE_TIME stop = *pStop == -1 ? kMaxTime : *pStop;
        const REFERENCE_TIME span = SaturatedSpan(*pStart, stop);
        for (CASFOutputPin* pin : OutputPins()) {
            pin->SetDurationValue(span);
            pin->SetSegmentStop(stop);
        }
        m_pOps->SetStopTime(m_pOps, static_cast<uint32_t>(span),
                            static_cast<int32_t>(static_cast<uint64_t>(span) >> 32));
        return S_OK;
    }
    return E_POINTER;
}

// Makes the full duration the stop for the pins and the parser, without the slack SetSegmentTimes
// adds.
void CWmdemux::ApplyDuration() {
    const REFERENCE_TIME duration = Duration();
    for (CASFOutputPin* pin : OutputPins()) {
        pin->SetDurationValue(duration);
        pin->SetRequestedStop(duration);
        pin->SetSegmentStop(duration);
    }
    CAutoLock lock(&m_csParser);
    if (m_pOps)
        m_pOps->SetStopTime(m_pOps, static_cast<uint32_t>(duration),
                            static_cast<int32_t>(static_cast<uint64_t>(duration) >> 32));
}

HRESULT CWmdemux::TimeToByte(REFERENCE_TIME t) {
    if (!m_pOps) return E_POINTER;
    // The parser takes and returns the time through this variable, so the pins get the start it
    // settled on, which may differ from t.
    int64_t time = t;
    int atEnd = 0;
    if (m_pOps->Seek(m_pOps, &time, nullptr, &atEnd) != 0) return E_FAIL;
    m_bEndOfData = atEnd != 0;
    for (CASFOutputPin* pin : OutputPins()) pin->SetSegmentStart(time);
    return S_OK;
}

// --- Streaming ---

void CWmdemux::MarkDiscontinuity() {
    for (CASFOutputPin* pin : OutputPins())
        if (pin->IsConnected()) pin->MarkDiscontinuity();
}

HRESULT CWmdemux::BeginFlush() {
    TracePrint(4, "0x%x BeginFlush Begin", Id(this));
    for (CASFOutputPin* pin : OutputPins())
        if (pin->IsConnected()) pin->DeliverBeginFlush();
    TracePrint(4, "0x%x BeginFlush End", Id(this));
    return S_OK;
}

HRESULT CWmdemux::EndFlush() {
    // A parser call may be waiting for an output buffer while holding the parser and drain locks.
    // Freeing the waiters first lets it return, so the later steps and InputEndFlush's drain are
    // not stuck behind it.
    ReleaseAllocatorWaiters();
    TracePrint(4, "0x%x EndFlush Begin", Id(this));
    {
        CAutoLock lock(&m_csPinTime);
        for (CASFOutputPin* pin : OutputPins())
            if (pin->IsConnected()) pin->DeliverEndFlush();
    }
    m_readAhead.Invalidate();
    TracePrint(4, "0x%x EndFlush End", Id(this));
    return S_OK;
}

HRESULT CWmdemux::EndOfStream() {
    TracePrint(4, "0x%x EndOfStream", Id(this));
    // Input still in the ring is discarded, not parsed, before the end of stream goes to the pins.
    DrainInput();
    for (CASFOutputPin* pin : OutputPins())
        if (pin->IsConnected()) pin->DeliverEndOfStream();
    return S_OK;
}

HRESULT CWmdemux::InputEndFlush() {
    HRESULT hr = EndFlush();
    DrainInput();
    return hr;
}

// Takes the same lock Receive holds from GetData to Consume, so the ring is not emptied under a
// window the parser is reading. It therefore waits for a running Process call to return.
void CWmdemux::DrainInput() {
    CAutoLock lock(&m_csDrain);
    if (demux::CSequentialAllocator* ring = m_pInputPin ? m_pInputPin->Ring() : nullptr)
        ring->Flush();
}

void CWmdemux::ReleaseAllocatorWaiters() {
    for (CASFOutputPin* pin : OutputPins())
        if (demux::CSequentialAllocator* alloc = pin->OwnAllocator()) alloc->AbortWaiters();
}

// Pull mode hands the sample itself to the ring, while push mode writes its bytes there. The
// parser then sees the ring's filled window and may call SendData several times before Process
// returns.
HRESULT CWmdemux::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    demux::CSequentialAllocator* ring = m_pInputPin->Ring();
    const bool pull = GetInputMode() == InputMode::Pull;
    bool discontinuity = false;
    if (!ring) return S_OK;
    if (pull) {
        ring->AddFilled(pSample, pSample->GetActualDataLength(), false);
        demux::CPullPin* pullPin = m_pInputPin->PullPin();
        // The mark is taken here, but the pins are told further down, once the parser lock is
        // held, to keep the lock order.
        if (pullPin && pullPin->FirstBufferMark()) {
            pullPin->ClearFirstBufferMark();
            discontinuity = true;
        }
    } else {
        BYTE* p = nullptr;
        const LONG length = pSample->GetActualDataLength();
        if (FAILED(pSample->GetPointer(&p)) || !p || length <= 0 || FAILED(ring->Write(p, length)))
            return S_OK;
    }
    CAutoLock parser(&m_csParser);
    // With no parser nothing would consume the ring, so it is emptied to keep it from filling up.
    if (!m_pOps) {
        DrainInput();
        return S_OK;
    }
    // The exchange clears the request as it reads it, so each rate change reaches the parser once
    // and a change made meanwhile raises the flag again.
    if (m_bParserRatePending.exchange(false)) m_pOps->SetRate(m_pOps, Rate(), 1, 1);
    if (discontinuity) {
        CAutoLock lock(&m_csPinTime);
        MarkDiscontinuity();
    }
    // Held until the window is consumed, because read points into the ring and a concurrent drain
    // would invalidate it.
    CAutoLock drain(&m_csDrain);
    BYTE* read = nullptr;
    LONG filled = 0;
    ring->GetData(&read, &filled);
    uint32_t consumed = 0;
    const int r = read && filled > 0
                      ? m_pOps->Process(m_pOps, read, static_cast<uint32_t>(filled), &consumed)
                      : ASF_NEED_DATA;
    if (r == ASF_STOPPED) m_bEndOfData = true;
    if (r == ASF_NEED_DATA) {
        ALLOCATOR_PROPERTIES props{};
        ring->GetProperties(&props);
        // The window cannot grow past the ring: the data can never be read.
        if (static_cast<LONGLONG>(filled) >=
            static_cast<LONGLONG>(props.cBuffers - 1) * props.cbBuffer) {
            TracePrint(2, "0x%x Receive: no packet fits the input ring", Id(this));
            m_bEndOfData = true;
            NotifyEvent(EC_ERRORABORT, VFW_E_BUFFER_OVERFLOW, 0);
            ring->Consume(filled);
        } else {
            // Consumes nothing, so the next call sees the same bytes with the new buffer after
            // them.
            ring->Consume(0);
        }
        return S_OK;
    }
    // Pull mode releases the whole window whatever the parser counted. Push mode keeps the rest:
    // 5000 consumed of 8000 leaves 3000 for the next call. The minimum guards against a count
    // larger than the window.
    ring->Consume(pull ? filled : static_cast<LONG>(std::min<uint32_t>(consumed, filled)));
    return S_OK;
}

bool CWmdemux::ShouldStopWaiting() {
    if (IsStopped()) return true;
    demux::CPullPin* pull = m_pInputPin ? m_pInputPin->PullPin() : nullptr;
    return (pull && pull->CommandPending()) || (m_pInputPin && m_pInputPin->Flushing());
}

// Runs with the parser lock held when called from Process or OpenParser, so a source that is slow
// to fill keeps other users of that lock waiting.
int CWmdemux::ReadFromSource(BYTE* buffer, uint64_t pos, uint32_t len) {
    demux::CReaderHolder* holder =
        m_pInputPin->PullPin() ? m_pInputPin->PullPin()->Holder() : nullptr;
    if (!holder) return kReadBadArgument;
    // Rejects values that would turn negative in the signed casts below.
    if (len > 0x7FFFFFFF || pos > 0x7FFFFFFFFFFFFFFFull) return kReadFailed;
    HRESULT hr;
    for (;;) {
        hr = m_readAhead.Read(holder, m_llFileLength, static_cast<LONGLONG>(pos),
                              static_cast<LONG>(len), buffer);
        if (hr != kSourceNotYet) break;
        // The source has not received these bytes yet: ask again, unless
        // the filter stops, flushes or the pull thread has a command.
        if (ShouldStopWaiting()) {
            // Reported as kReadStopped, so the parser can tell an interrupted wait from a failed
            // read. While connecting, the filter is stopped, so the first not-yet answer already
            // ends the wait.
            hr = kSourceStopped;
            break;
        }
        Sleep(1);
    }
    if (hr == S_OK) return kReadOk;
    TracePrint(2, "0x%x ASFReadData Failed pos = %lld, len = %d, hr = 0x%x", Id(this),
               static_cast<long long>(pos), static_cast<int>(len), static_cast<unsigned>(hr));
    return hr == kSourceStopped ? kReadStopped : kReadFailed;
}

int CWmdemux::ASFReadData(void* ctx, uint8_t** buf, int allocate, uint64_t pos, uint64_t advance,
                          uint32_t len, uint32_t* got, void** owned) {
    auto* self = static_cast<CWmdemux*>(ctx);
    if (!self || !self->m_pInputPin) return kReadBadArgument;
    // Push mode has no source to read from: the pointer moves forward within bytes the parser was
    // already given, and nothing is copied.
    if (self->GetInputMode() == InputMode::Push) {
        if (!buf || !*buf || !got) return kReadNoMemory;
        *buf += advance;
        *got = len;
        return kReadOk;
    }
    if (!self->m_pInputPin->PullPin() || !self->m_pInputPin->PullPin()->Holder())
        return kReadBadArgument;
    // The block returned here comes from malloc, and the same pointer goes to buf and owned. The
    // next allocating call with that owned frees it, so data from an earlier call must not be used
    // after that.
    if (allocate) {
        if (owned) {
            std::free(*owned);
            *owned = nullptr;
        }
        // Zero length without got is the way to release the block without reading anything.
        if (len == 0) return got ? kReadBadArgument : kReadOk;
        if (!buf) return kReadBadArgument;
        // Bytes past the end can never arrive: no buffer for them.
        const uint64_t length = static_cast<uint64_t>(self->m_llFileLength);
        // Subtracting after the first test avoids wrapping in pos + len. For a length of 1000,
        // position 900 and 200 bytes, 200 exceeds the 100 left and the read fails. A length of
        // zero switches the check off.
        if (length > 0 && (pos > length || len > length - pos)) return kReadFailed;
        auto* mem = static_cast<uint8_t*>(std::malloc(len));
        if (!mem) return kReadNoMemory;
        const int r = self->ReadFromSource(mem, pos, len);
        if (r != kReadOk) {
            std::free(mem);
            return r;
        }
        *buf = mem;
        if (owned) *owned = mem;
        if (got) *got = len;
        return kReadOk;
    }
    // Here the parser owns the buffer and just the bytes are filled in. The count is written on
    // success only.
    if (!buf || !*buf) return kReadBadArgument;
    if (len == 0) {
        if (got) *got = 0;
        return kReadOk;
    }
    const int r = self->ReadFromSource(*buf, pos, len);
    if (r == kReadOk && got) *got = len;
    return r;
}

int CWmdemux::SendData(void* ctx, const uint8_t* data, uint32_t len, int64_t time, int hasTime,
                       int streamType, uint64_t filePos, uint8_t sendPrevious, const uint8_t*,
                       uint32_t, int) {
    auto* self = static_cast<CWmdemux*>(ctx);
    if (!self || !data) return kReadBadArgument;
    CASFOutputPin* pin = streamType == static_cast<int>(StreamType::Video)   ? self->VideoPin()
                         : streamType == static_cast<int>(StreamType::Audio) ? self->AudioPin()
                                                                             : nullptr;
    // A stream whose pin was not created is refused here, as is any type other than video or
    // audio.
    if (!pin || len > 0x7FFFFFFF) return kReadFailed;
    const char* kind = streamType == 1 ? "Video" : "Audio";
    TracePrint(5, "0x%x SendData %s: len = %d, pos = %lld, bHasPTS = %d, bSendOld = %d", Id(self),
               kind, static_cast<int>(len), static_cast<long long>(filePos), hasTime,
               static_cast<int>(sendPrevious));
    HRESULT hr =
        pin->WritePayload(data, static_cast<LONG>(len), time, hasTime != 0, sendPrevious != 0);
    TracePrint(5, "0x%x SendData %s End hr = 0x%x", Id(self), kind, static_cast<unsigned>(hr));
    // The pin's result is logged but not returned, so one pin refusing data does not make the
    // parser give up on the other stream.
    return 0;
}

// --- State ---

STDMETHODIMP CWmdemux::Pause() {
    CAutoLock state(&m_csState);
    CAutoLock lock(&m_csFilter);
    TracePrint(4, "0x%x Pause Begin: state = %d", Id(this), static_cast<int>(m_State.load()));
    if (m_State == State_Paused) return S_OK;
    if (!m_pInputPin->IsConnected()) {
        m_State = State_Paused;
        return S_FALSE;
    }
    if (m_State == State_Stopped) {
        UpdatePosition();
        m_seekLeader.Reset();
        m_bEndOfData = false;
        CASFOutputPin* video = VideoPin();
        CASFOutputPin* audio = AudioPin();
        // Pacing makes one stream wait for the other, so it needs both pins connected, and it
        // needs pull mode, where this filter drives the reading.
        m_bPacing = GetInputMode() == InputMode::Pull && video && audio && video->IsConnected() &&
                    audio->IsConnected();
        // Outputs become active before the input, so their allocators and queues are ready when
        // the pull thread sends its first payload.
        for (CASFOutputPin* pin : OutputPins()) pin->Active();
        m_State = State_Paused;  // the pull thread's first Receive checks it
        m_pInputPin->Active();
    } else {
        UpdatePosition();
    }
    m_State = State_Paused;
    TracePrint(4, "0x%x Pause End", Id(this));
    return S_OK;
}

STDMETHODIMP CWmdemux::Run(REFERENCE_TIME tStart) {
    CAutoLock state(&m_csState);
    CAutoLock lock(&m_csFilter);
    TracePrint(4, "0x%x Run Begin: state = %d", Id(this), static_cast<int>(m_State.load()));
    // The base class moves to the running state first, so the clock mark and the position update
    // that follow are made as running.
    HRESULT hr = CBaseFilter::Run(tStart);
    m_position.MarkClock(*this);
    UpdatePosition();
    TracePrint(4, "0x%x Run End: hr = 0x%x", Id(this), static_cast<unsigned>(hr));
    return hr;
}

// Starts with the state lock alone. The filter lock is taken for good only after the pins are
// inactive, since holding it while waiting for a streaming thread could block one that needs it.
STDMETHODIMP CWmdemux::Stop() {
    CAutoLock state(&m_csState);
    TracePrint(4, "0x%x Stop Begin: state = %d", Id(this), static_cast<int>(m_State.load()));
    if (!m_pInputPin->IsConnected()) {
        CAutoLock lock(&m_csFilter);
        m_State = State_Stopped;
        return S_FALSE;
    }
    if (m_State == State_Stopped) return S_OK;
    // The pull thread first: it may wait inside an output pin's Write.
    m_pInputPin->Inactive();
    // Done before the state becomes stopped, because the update takes the current state into
    // account.
    UpdatePosition();
    m_bPacing = false;
    for (CASFOutputPin* pin : OutputPins()) pin->Inactive();
    CAutoLock lock(&m_csFilter);
    m_State = State_Stopped;
    // The pull thread has ended by now, so no new buffer can enter the ring after the drain, and
    // the parser is reset with no Process call under way.
    DrainInput();
    m_seekLeader.Reset();
    {
        CAutoLock parser(&m_csParser);
        if (m_pOps) m_pOps->Reset(m_pOps, 0);
    }
    m_position.Reset();
    // The next start begins with data unrelated to the last samples sent, so each connected pin
    // flags its first one.
    MarkDiscontinuity();
    m_readAhead.Invalidate();
    return S_OK;
}

}  // namespace wmdemux
