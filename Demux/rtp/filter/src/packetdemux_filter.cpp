/*
 * Runs the source filter between a session, which pushes received data in through DataCallback,
 * and the output pins, which carry it downstream. Load and LoadSDP store the name, make a session
 * if there is none and end in Init. Pause activates the pins, starts the session and then the
 * puller, whose steps have the parser process packets; finished frames return through
 * NotifySendData to the video or audio pin. When a byte track exists, pushed data goes there
 * instead and ReadBytes serves it by position. Stop flushes first, so a blocked step can end
 * before the pins and the session are shut down.
 */
#include "packetdemux_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baseclasses/trace.h"
#include "dshow/events.h"
#include "ravobase/file.h"
#include "ravobase/runtime.h"
#include "win32/text.h"
#include "rtpengine/dump_file.h"
#include "rtpengine/rtp_trace.h"
#include "sourcecommon/settings_reader.h"

using demux::packet::COutputPin;

namespace {

const AMOVIESETUP_MEDIATYPE kTsType[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT}};
const AMOVIESETUP_PIN kPins[] = {
    {u"TS", FALSE, TRUE, TRUE, FALSE, &GUID_NULL, nullptr, 1, kTsType},
};

std::atomic<PFN_auiCreateHrefhandler> g_factory{nullptr};
char g_settingsFolder[1024];  // empty: beside the module
constexpr DWORD kLoadWaitMs = 5000;
std::atomic<DWORD> g_streamInfoWaitMs{kLoadWaitMs};
std::atomic<DWORD> g_probeWaitMs{kLoadWaitMs};

}  // namespace

// Reads the atomic once into a local, so a reset to null on another thread cannot fall between the
// test and the call.
IHrefhandler* CreateHrefSession() {
    PFN_auiCreateHrefhandler factory = g_factory.load();
    return factory ? factory() : auiCreateHrefhandler();
}

namespace {

// The text goes in as an argument, not as the format, so a percent sign in it is printed and not
// interpreted.
void EngineTrace(int level, const char* text) { TracePrint(level, "%s", text); }

}  // namespace

extern const AMOVIESETUP_FILTER g_PacketdemuxSetup = {&CLSID_VelPacketdemux, u"Velquin Packetdemux",
                                                      0x400000, 1, kPins};

void SetHrefFactoryForTest(PFN_auiCreateHrefhandler factory) { g_factory = factory; }

void SetLoadWaitsForTest(DWORD streamInfoMs, DWORD probeMs) {
    g_streamInfoWaitMs = streamInfoMs ? streamInfoMs : kLoadWaitMs;
    g_probeWaitMs = probeMs ? probeMs : kLoadWaitMs;
}
DWORD StreamInfoWaitMs() { return g_streamInfoWaitMs; }
DWORD ProbeWaitMs() { return g_probeWaitMs; }

// A folder longer than 1023 bytes is cut to fit, still terminated.
void SetSettingsFolderForTest(const char* folder) {
    std::snprintf(g_settingsFolder, sizeof g_settingsFolder, "%s", folder ? folder : "");
}

// A constructor failure is reported through phr while the object is still returned, so the caller
// must check both.
CUnknown* CPacketdemux::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) CPacketdemux(pUnk, phr);
    if (!filter) *phr = E_OUTOFMEMORY;
    return filter;
}

CPacketdemux::CPacketdemux(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("CPacketdemux"), pUnk, &m_csState, CLSID_VelPacketdemux) {
    rtp::SetRtpTraceHook(EngineTrace);
    m_loadType.InitMediaType();
    m_loadType.SetType(&MEDIATYPE_Stream);
    m_loadType.SetSubtype(&GUID_NULL);
    m_pIHrefhandler = CreateHrefSession();
    if (!m_pIHrefhandler) {
        TracePrint(1, "Packetdemux Create Failed because call auiCreateHrefhandler failed!!\n");
        if (phr) *phr = E_FAIL;
        return;
    }
    // From here on the session holds a raw pointer to this filter as the callback context, so it
    // must not go on pushing once the filter is gone.
    if (m_pIHrefhandler->SetOutputDataMethod(HREF_OUTPUT_PUSH, DataCallback, this) != 0) {
        TracePrint(1, "Packetdemux In Init(), SetOutputDataMethod Failed \n");
        m_pIHrefhandler->Release();
        m_pIHrefhandler = nullptr;
        return;
    }
    // Manual-reset and initially unsignalled: once set, it stays set until it is explicitly reset.
    m_hQuendalParserEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char folder[1024];
    if (g_settingsFolder[0])
        std::snprintf(folder, sizeof folder, "%s", g_settingsFolder);
    else
        ModuleFolderOf(reinterpret_cast<const void*>(&CPacketdemux::CreateInstance), folder,
                       sizeof folder);
    // Holds folder by reference, so it must not be kept beyond the constructor.
    auto read = [&folder](const char* key, int def) {
        return ReadSettingInt(folder, "Packetdemux", SettingsReach::NextSection, key, def);
    };
    m_settings.dumpOutput = read("DumpRTPOutputStream", 0);
    m_settings.quendalOEM = read("IsQuendalOEM", 0);
    m_settings.checkFormatSize = read("CheckFormatSize", 65536);
    m_settings.mustVideoAndAudio = read("MustVideoAndAudio", 0);
    m_settings.dumpInput = read("DumpInputStream", 0);
    TracePrint(4,
               "In CPacketdemux::CPacketdemux(), Packetdemux Create!! m_bIsQuendalOEM = %d. "
               "m_nBufferSizeForQuendal = %d, m_bMustVideoAndAudio = %d\n",
               m_settings.quendalOEM, m_settings.checkFormatSize, m_settings.mustVideoAndAudio);
}

CPacketdemux::~CPacketdemux() {
    // Comes first because it also stops the puller, whose steps use the pins and the parser
    // released below.
    RemovePins();
    m_pPuller.reset();
    // The session goes before the byte track and the parser, since DataCallback reaches both
    // without a filter lock.
    ReleaseSession();
    m_pByteTrack.reset();
    m_pRTPParser.reset();
    if (m_hQuendalParserEvent) CloseHandle(m_hQuendalParserEvent);
    TracePrint(4, "Packetdemux Destroy!!\n");
}

STDMETHODIMP CPacketdemux::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // Several bases derive from IUnknown, so each cast picks the one whose method table matches
    // the requested interface.
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_IBaseSrc) return GetInterface(static_cast<IBaseSrc*>(this), ppv);
    if (riid == IID_IRTPControl) return GetInterface(static_cast<IRTPControl*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CPacketdemux::GetPinCount() {
    CAutoLock lock(&m_csPins);
    return static_cast<int>(m_pins.size());
}

// An index outside the list gives null. The pointer carries no added reference, and the lock
// covers only the lookup.
CBasePin* CPacketdemux::GetPin(int n) {
    CAutoLock lock(&m_csPins);
    if (n < 0 || n >= static_cast<int>(m_pins.size())) return nullptr;
    return m_pins[static_cast<size_t>(n)];
}

void CPacketdemux::RemovePins() {
    // Stopped before the pin lock is taken: the puller's flush callbacks take the same lock and
    // could block against a caller that holds it while waiting.
    if (m_pPuller) m_pPuller->Stop();
    CAutoLock lock(&m_csPins);
    for (COutputPin* pin : m_pins) {
        // Disconnect acts on one end only, so both ends are told. The peer goes first, while this
        // pin's connection still keeps the peer pointer valid.
        if (IPin* peer = pin->GetConnected()) {
            peer->Disconnect();
            pin->Disconnect();
        }
        pin->OfferReader(nullptr);
        pin->Release();
    }
    m_pins.clear();
    // These two pointers must not outlive the list's references. Once they are null,
    // NotifySendData and NotifyEOS answer E_POINTER.
    m_pVideoPin = m_pAudioPin = nullptr;
    // Tells open pin enumerators that their view of the list is out of date.
    IncrementPinVersion();
}

// Does not take m_csProcess, because a step may hold it while blocked in a delivery or waiting for
// packets. The flush is what frees that step, so waiting for the lock here would deadlock.
void CPacketdemux::BeginFlush() {
    {
        CAutoLock lock(&m_csPins);
        for (COutputPin* pin : m_pins)
            if (pin->IsConnected()) pin->DeliverBeginFlush();
    }
    if (m_pRTPParser) m_pRTPParser->SetForceQuit(true);
}

void CPacketdemux::EndFlush() {
    // Waits for the step in progress to leave, so the pins accept data again only after the
    // interrupted step is over. Taking this lock before the pin lock keeps the lock order.
    CAutoLock process(&m_csProcess);
    {
        CAutoLock lock(&m_csPins);
        for (COutputPin* pin : m_pins)
            if (pin->IsConnected()) pin->DeliverEndFlush();
    }
    if (m_pRTPParser) m_pRTPParser->SetForceQuit(false);
}

void CPacketdemux::EndOfStream() {
    TracePrint(4, "Packetdemux::EndOfStream()\n");
    CAutoLock lock(&m_csPins);
    for (COutputPin* pin : m_pins)
        if (pin->IsConnected()) pin->DeliverEndOfStream();
}

HRESULT CPacketdemux::Receive(bool first) {
    if (!m_pRTPParser) return E_FAIL;
    return m_pRTPParser->Process(first);
}

// Holds m_csProcess for the whole step, which lets EndFlush, Pause and Stop keep steps out. Any
// result but S_OK gives 1, including the E_FAIL of a missing parser.
int CPacketdemux::PullStep(bool first) {
    CAutoLock lock(&m_csProcess);
    // Every track ended: the puller ends; their pins have had end of stream.
    return Receive(first) == S_OK ? 0 : 1;
}

void CPacketdemux::PullEndOfStream() {}

void CPacketdemux::PullCommandPending(bool pending) {
    // A step waiting for packets gives up while a command waits, and waits
    // again once it was answered (else the next steps spin without waiting).
    if (m_pRTPParser) m_pRTPParser->SetForceQuit(pending);
}

STDMETHODIMP CPacketdemux::Pause() {
    CAutoLock lock(&m_csState);
    TracePrint(5, "Packetdemux Pause() %p, state = %d\n", static_cast<void*>(this),
               static_cast<int>(m_State.load()));
    // Coming from running, the session and the puller are already started, so only the base class
    // has work to do.
    if (m_State != State_Stopped) return CBaseFilter::Pause();
    HRESULT hr = CBaseFilter::Pause();  // activates every pin
    // Nothing has been started yet, so a pin that fails to activate leaves no session or puller to
    // undo.
    if (FAILED(hr)) return hr;
    CAutoLock process(&m_csProcess);
    // Cleared before the puller starts, or its first steps would give up instead of waiting for
    // packets.
    if (m_pRTPParser) m_pRTPParser->SetForceQuit(false);
    if (m_pByteTrack) m_pByteTrack->ClearEnded();
    if (m_pIHrefhandler) {
        LONGLONG actual = 0;
        if (m_pIHrefhandler->Start(-1, -1, &actual, this, 1) != 0)
            TracePrint(2, "Packetdemux In Pause(), Hrefhandler->Start() Failed \n");
    }
    // Started last, so the first step finds the pins active and the session already asked to
    // start.
    if (m_pPuller) m_pPuller->Start();
    return S_OK;
}

STDMETHODIMP CPacketdemux::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(&m_csState);
    TracePrint(5, "Packetdemux Run()%p, state = %d\n", static_cast<void*>(this),
               static_cast<int>(m_State.load()));
    HRESULT hr = CBaseFilter::Run(tStart);
    TracePrint(5, "Packetdemux Run() Over!\n");
    return hr;
}

STDMETHODIMP CPacketdemux::Stop() {
    if (!m_pIHrefhandler) return E_POINTER;
    if (m_State != State_Stopped) {
        // Set ahead of BeginFlush, which raises the same flag only after it has flushed every
        // connected pin, so a step waiting for packets starts to give up at once.
        if (m_pRTPParser) m_pRTPParser->SetForceQuit(true);
        // Queued samples go back first, so a delivery waiting for a buffer ends.
        BeginFlush();
        // Stopped between the two flush calls: a blocked delivery has been released, and the pins
        // do not yet accept new samples.
        if (m_pPuller) m_pPuller->Stop();
        EndFlush();
    }
    CAutoLock lock(&m_csState);
    HRESULT hr;
    {
        // Keeps any step out while the pins are deactivated.
        CAutoLock process(&m_csProcess);
        hr = CBaseFilter::Stop();  // deactivates every pin
    }
    if (m_pIHrefhandler->Stop() != 0) {
        TracePrint(2, "Packetdemux In Stop(), Stop Failed.\n");
        return E_FAIL;
    }
    // Emptied only after the session has stopped, so packets pushed late do not land in buffers
    // that were just reset.
    if (m_pByteTrack) m_pByteTrack->ResetRing();
    if (m_pRTPParser) m_pRTPParser->ResetTracks();
    TracePrint(5, "Packetdemux Stop over\n");
    return hr;
}

STDMETHODIMP CPacketdemux::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pszFileName, E_POINTER);
    CAutoLock lock(&m_csState);
    // Stored before the opening is tried, so GetCurFile reports the name even if Load fails.
    m_fileName = pszFileName;
    m_bHaveName = true;
    if (pmt) {
        m_loadType = *pmt;
    } else {
        m_loadType.InitMediaType();
        m_loadType.SetType(&MEDIATYPE_Stream);
        m_loadType.SetSubtype(&GUID_NULL);
    }
    // The constructor can leave the filter without a session; this makes one on demand.
    if (!m_pIHrefhandler && !CreateHrefObject()) {
        TracePrint(1, "CPacketdemux::Load( %s ) failed because CreateHrefObject failed.\n",
                   AnsiName().c_str());
        return E_FAIL;
    }
    return Init();
}

STDMETHODIMP CPacketdemux::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppszFileName, E_POINTER);
    *ppszFileName = nullptr;
    CAutoLock lock(&m_csState);
    if (m_bHaveName) {
        // The size is in bytes and includes the terminator: a name of 10 characters takes (10 + 1)
        // * 2 = 22. The caller frees the block with CoTaskMemFree. Without a name the call still
        // succeeds and the string stays null.
        const size_t bytes = (m_fileName.size() + 1) * sizeof(WCHAR);
        *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!*ppszFileName) return E_OUTOFMEMORY;
        std::memcpy(*ppszFileName, m_fileName.c_str(), bytes);
    }
    // Copies the format block too, so the caller must free the media type it receives.
    if (pmt) CopyMediaType(pmt, &m_loadType);
    return S_OK;
}

// Before a parser exists the answer is the same 0x101 as for a stream that is not a transport
// stream. The trace prints decimal, so 0x702 appears as 1794 and 0x101 as 257.
STDMETHODIMP CPacketdemux::GetCapabilities(int* caps) {
    CheckPointer(caps, E_POINTER);
    *caps = m_pRTPParser && m_pRTPParser->IsTSStream() ? 0x702 : 0x101;
    TracePrint(4, "In CPacketdemux::GetCapabilities(), return %d\n", *caps);
    return S_OK;
}

// Converts milliseconds to 100 ns units: 1500 ms gives 15000000. An unknown duration is answered
// with the largest 64-bit value and still S_OK, so callers must test for that value.
STDMETHODIMP CPacketdemux::GetDuration(LONGLONG* duration) {
    if (!duration || !m_pIHrefhandler) return E_POINTER;
    *duration = m_bDurationKnown ? m_llDurationMs * 10000 : 0x7FFFFFFFFFFFFFFFLL;
    return S_OK;
}

STDMETHODIMP CPacketdemux::Seek(LONGLONG time, LONGLONG* actualTime, LONGLONG*, int* flag) {
    CheckPointer(actualTime, E_POINTER);
    if (!m_pIHrefhandler) return E_POINTER;
    // Drops the bytes of the old position before the session restarts, so they are not mixed with
    // those of the new one.
    if (m_pByteTrack) m_pByteTrack->ResetRing();
    // From 100 ns units to whole milliseconds, with the fraction cut: 25000009 becomes 2500. The
    // way back multiplies the session's actual start, so 2500 ms is returned as 25000000.
    const LONGLONG startMs = static_cast<LONGLONG>(static_cast<double>(time) * 1000 / 1e7);
    LONGLONG actual = 0;
    const int r = m_pIHrefhandler->Start(startMs, -1, &actual, this, 1);
    TracePrint(
        4, "Packetdemux: Seek(rtSeekTime = %lld) is called, uRet = 0x%x, llActualBeginPos = %lld\n",
        static_cast<long long>(time), r, static_cast<long long>(actual));
    // On failure neither actualTime nor flag is written.
    if (r != 0) {
        TracePrint(2, "Packetdemux: In Seek(), Hrefhandler->Start() Failed \n");
        return E_FAIL;
    }
    *actualTime = actual * 10000000 / 1000;
    if (flag) *flag = 1;
    return S_OK;
}

STDMETHODIMP CPacketdemux::GetPayloadType(int* type) {
    CheckPointer(type, E_POINTER);
    // The type is answered only once there is a pin. Transport is tested first, then program
    // stream; everything else counts as elementary streams.
    if (GetPinCount() == 0 || !m_pRTPParser) return E_FAIL;
    *type = m_pRTPParser->IsTSStream()   ? RTP_PAYLOAD_TS
            : m_pRTPParser->IsPSStream() ? RTP_PAYLOAD_PS
                                         : RTP_PAYLOAD_ES;
    return S_OK;
}

STDMETHODIMP CPacketdemux::GetStreamInfo(int code, RtpProgramInfo** info) {
    CheckPointer(info, E_POINTER);
    if (code != kRtpStreamInfoProgram) return E_NOTIMPL;
    CAutoLock lock(&m_csState);
    if (!m_pRTPParser || m_pRTPParser->IsTSStream() || m_pRTPParser->IsPSStream()) return E_FAIL;
    // Built on the first call and then reused. The filter owns the records, so the caller must not
    // free them.
    if (!m_pProgramInfo) {
        m_trackInfo.clear();
        m_trackInfo.reserve(2);
        // Only tracks that have stream information take a number: video and audio together get 1
        // and 2, while audio alone gets 1.
        INT_PTR number = 1;
        for (rtp::CRTPEStreamTrack* t : {m_pRTPParser->VideoTrack(), m_pRTPParser->AudioTrack()})
            if (t && t->StreamInfo())
                m_trackInfo.push_back(RtpTrackInfo{number++, 0, 0, t->StreamType(), 0, 0, nullptr});
        // Linked only after the vector is filled, because a push_back that reallocates would leave
        // earlier addresses dangling. The last record keeps its null next, which ends the list.
        for (size_t i = 1; i < m_trackInfo.size(); ++i) m_trackInfo[i - 1].next = &m_trackInfo[i];
        m_pProgramInfo.reset(new (std::nothrow) RtpProgramInfo{
            0, 1, 0, 0, m_trackInfo.empty() ? nullptr : &m_trackInfo[0], 0});
        if (!m_pProgramInfo) return E_OUTOFMEMORY;
    }
    *info = m_pProgramInfo.get();
    return S_OK;
}

bool CPacketdemux::ParseIPAddress(const char* text, BYTE out[4]) {
    if (!text || std::strlen(text) < 7) return false;
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        const char* start = p;
        while (*p >= '0' && *p <= '9') ++p;
        const size_t n = static_cast<size_t>(p - start);
        // One to three digits per part; three also fill part exactly, with its last zero byte as
        // the terminator for atoi.
        if (n == 0 || n > 3) return false;
        char part[4] = {};
        std::memcpy(part, start, n);
        out[i] = static_cast<BYTE>(std::atoi(part));
        // A dot must follow each of the first three parts but not the fourth.
        if (i < 3) {
            if (*p != '.') return false;
            ++p;
        }
    }
    return *p == 0;
}

STDMETHODIMP CPacketdemux::LoadSDP(LPCOLESTR fileName, LPCOLESTR localAddress) {
    CheckPointer(fileName, E_POINTER);
    CAutoLock lock(&m_csState);
    m_fileName = fileName;
    m_bHaveName = true;
    if (!m_pIHrefhandler && !CreateHrefObject()) {
        TracePrint(1, "CPacketdemux::LoadSDP( %s ) failed because CreateHrefObject failed.\n",
                   AnsiName().c_str());
        return E_FAIL;
    }
    if (localAddress) {
        char text[64] = {};
        // The limit is one byte less than the zeroed buffer, so the text always ends in a zero. An
        // address too long for it fails the conversion and ends the call.
        if (Ravo_WideCharToMultiByte(CP_ACP, 0, localAddress, -1, text, sizeof text - 1, nullptr,
                                     nullptr) <= 0)
            return E_INVALIDARG;
        BYTE bytes[4] = {};
        // An address that does not parse is only traced; opening goes on without a specified local
        // address.
        if (!ParseIPAddress(text, bytes)) {
            TracePrint(2, "In LoadSDP( IPLocalAddress = %s ), call ParseIPAddress() failed.\n",
                       text);
        } else {
            int address = 0;
            std::memcpy(&address, bytes, sizeof address);
            const int r = m_pIHrefhandler->SpecifyLocalIPAddress(address);
            TracePrint(
                4, "In LoadSDP( IPLocalAddress = %s ), call SpecifyLocalIPAddress() return %d.\n",
                text, r);
        }
    }
    return Init();
}

HRESULT CPacketdemux::Resume() {
    IHrefhandler* session = m_pIHrefhandler;
    // Without a session there is nothing to resume, and that counts as success.
    return session ? session->Resume() : S_OK;
}

HRESULT CPacketdemux::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    // Whoever reports completion need not know the filter: param2 is replaced by this filter's
    // IBaseFilter pointer. Other codes pass through unchanged.
    if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return CBaseFilter::NotifyEvent(code, param1, param2);
}

// Routes a frame by its stream type. A type that is neither video nor audio gives E_FAIL, and a
// known type without a pin gives E_POINTER.
HRESULT CPacketdemux::NotifySendData(const BYTE* frame, DWORD length, const BYTE* extra,
                                     DWORD extraLength, LONGLONG pts, BOOL hasPts, int streamType) {
    if (!frame) return E_POINTER;
    COutputPin* pin = nullptr;
    if (rtp::IsVideoType(streamType))
        pin = m_pVideoPin;
    else if (rtp::IsAudioType(streamType))
        pin = m_pAudioPin;
    else
        return E_FAIL;
    if (!pin) return E_POINTER;
    TracePrint(5,
               "Packetdemux:NotifySendData(%s) is called, dwLength = %u, dwExtraDataLength = %u, "
               "rtStart = %lld, bHasPTS = %d\n",
               rtp::IsVideoType(streamType) ? "TYPE_VIDEO" : "TYPE_AUDIO", length, extraLength,
               static_cast<long long>(pts), hasPts);
    HRESULT hr = pin->DeliverFrame(frame, static_cast<LONG>(length), extra,
                                   static_cast<LONG>(extraLength), pts, hasPts != 0);
    // Only frames that were delivered are dumped, with the extra data ahead of the frame. The
    // pin's address and the stream type in the name keep video and audio in separate files. The
    // longest name needs 53 bytes with its terminator, so 80 are enough.
    if (SUCCEEDED(hr) && m_settings.dumpOutput) {
        char path[80];
        std::snprintf(path, sizeof path, "C:\\PacketdemuxOutput%llx_%d.dat",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pin)),
                      streamType);
        rtp::AppendToDump(path, extra, extraLength, frame, length);
    }
    return hr;
}

// Ends one pin only, so the other track can go on delivering; EndOfStream ends every connected
// pin.
HRESULT CPacketdemux::NotifyEOS(int streamType) {
    COutputPin* pin = nullptr;
    if (rtp::IsVideoType(streamType)) {
        TracePrint(4, "Video stream notify EOS\n");
        pin = m_pVideoPin;
    } else if (rtp::IsAudioType(streamType)) {
        TracePrint(4, "Audio stream notify EOS\n");
        pin = m_pAudioPin;
    } else {
        return E_FAIL;
    }
    if (!pin) return E_POINTER;
    return pin->DeliverEndOfStream();
}

HRESULT CPacketdemux::ReadBytes(LONGLONG position, LONG length, BYTE* buffer) {
    rtp::CRTPTrack* ring = m_pByteTrack.get();
    if (!ring) return E_FAIL;
    // The byte count is not passed on; the caller learns the outcome only from the result code.
    DWORD read = 0;
    return ring->ReadDataBuffer(position, static_cast<DWORD>(length), buffer, &read);
}

void CPacketdemux::ResetBytes() {
    if (m_pByteTrack) m_pByteTrack->ResetRing();
}

// Static, as the session takes a plain function pointer; context brings back the filter.
int CPacketdemux::DataCallback(const BYTE* data, int length, unsigned dataType, void* context) {
    auto* self = static_cast<CPacketdemux*>(context);
    if (!self) return E_POINTER;
    // The byte track has precedence and does not get dataType. With neither a byte track nor a
    // parser, the data is dropped and 0 returned.
    if (self->m_pByteTrack) return self->m_pByteTrack->ReceiveData(data, length);
    if (self->m_pRTPParser) return self->m_pRTPParser->Receive(data, length, dataType);
    return 0;
}
