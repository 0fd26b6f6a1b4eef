/*
 * Opens an input by URL through the FFmpeg entries of m_binding and feeds its packets to output
 * pins from a puller thread. Load, or parameter 16, opens the input; Pause starts the puller,
 * which calls PullStep for each read; Stop flushes the pins, stops the puller and rewinds a file.
 * The input context is guarded by m_csReadLoop, the pin list by m_csPins and the URL by m_csUrl.
 * Where locks nest, m_csState comes before m_csSeeking, that before m_csReadLoop, and m_csPins
 * after m_csReadLoop.
 */
#include "omni_demux.h"

#include <cstring>

#include "baseclasses/trace.h"
#include "ravobase/runtime.h"
#include "omnicore/dump_file.h"
#include "omnicore/module_folder.h"
#include "omnicore/omni_events.h"
#include "sourcecommon/trace_sink.h"

using demux::packet::COutputPin;

namespace {

// Keeps the low 32 bits of a pointer to fit the %x of the trace lines. The result labels an object
// in the log and cannot be turned back into a pointer.
DWORD Id(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

// Counts 16-bit units without the terminator. The text must not be null, which the callers check
// first. wcslen cannot replace it where wchar_t is four bytes wide.
size_t WideLength(const WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

const AMOVIESETUP_MEDIATYPE kAnyType[] = {{&GUID_NULL, &GUID_NULL}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Audio Output", FALSE, TRUE, TRUE, FALSE, &GUID_NULL, nullptr, 1, kAnyType},
    {u"Video Output", FALSE, TRUE, TRUE, FALSE, &GUID_NULL, nullptr, 1, kAnyType},
};

constexpr DWORD kStateWaitMs = 10;
constexpr LONG kVideoPinCap = 819200;
constexpr LONG kVideoPinDefault = 414720;
constexpr LONG kAudioPinSize = 204800;
constexpr LONG kPinBuffers = 100;

}  // namespace

// extern gives this const object external linkage, so that the factory table in module.cpp can
// take its address.
extern const AMOVIESETUP_FILTER g_OmnidemuxSetup = {&CLSID_VelOmnidemux, u"Velquin Omnidemux",
                                                    0x400000, 2, kPins};

// A failure inside the constructor shows only in *phr, with the object still returned, so the
// caller has to look at *phr before using the filter.
CUnknown* COmnidemux::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) COmnidemux(pUnk, phr);
    if (!filter) *phr = E_OUTOFMEMORY;
    return filter;
}

// Each failure returns early and leaves the steps after it undone. m_bReady is set only once the
// library is bound and the packet exists, and Load refuses to work without it.
COmnidemux::COmnidemux(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("CLSID_VelOmnidemux"), pUnk, &m_csState, CLSID_VelOmnidemux),
      m_repair({[] { return static_cast<uint64_t>(Ravo_GetTime()); },
                [this](int64_t offset) {
                    // The sink is looked up at each call, not when the callback is made, so one
                    // set later through parameter 6 is still reached.
                    if (m_pTimeSink) m_pTimeSink->NotifyTimeOffset(offset);
                },
                [](DWORD code) { TracePostEvent(code); }}) {
    m_dumpPath = omni::ModuleFolder();
    // Without a module folder the bare name is used, which puts the dump in the current directory.
    m_dumpPath += m_dumpPath.empty() ? "OmnidemuxDump.log" : "/OmnidemuxDump.log";
    m_pPuller = new (std::nothrow) demux::packet::CImplPuller(this);
    if (!m_pPuller) {
        if (phr) *phr = E_OUTOFMEMORY;
        return;
    }
    switch (m_binding.Load()) {
        case omni::BindingResult::MissingLibrary:
            if (phr) *phr = E_FAIL;
            return;
        case omni::BindingResult::MissingEntry:
            TracePostEvent(omni::OMNI_EVENT_NO_LIBRARY_ENTRY);
            if (phr) *phr = E_FAIL;
            return;
        case omni::BindingResult::Ready:
            break;
    }
    m_ff = &m_binding.Entries();
    m_ff->av_register_all();
    m_pPacket = m_ff->av_init_packet();
    if (!m_pPacket) {
        if (phr) *phr = E_OUTOFMEMORY;
        return;
    }
    m_bReady = true;
    omni::ReadOmniSettings(omni::ModuleFolder().c_str(), &m_settings);
    // Timeout, audio base and local address are copied out of the settings because SetParameter
    // later overrides these members and leaves the values from the ini as they were.
    m_nTimeOut = m_settings.udpTimeout;
    m_bAudioBased = m_settings.audioBased;
    std::snprintf(m_szLocalAddr, sizeof m_szLocalAddr, "%s", m_settings.localAddr);
    // An address alone is not enough: without a program number no backup is set. The number fills
    // both nIndex and dwProgramID. The record lives on this stack and borrows the settings' text,
    // so it must not be kept by pointer.
    if (m_settings.backupAddr[0] && m_settings.hasBackupProgNum) {
        OmnidemuxBackupAddress backup{m_settings.backupAddr,
                                      m_settings.backupProgNum,
                                      m_settings.backupProgNum,
                                      m_settings.backupVideoPid,
                                      m_settings.backupAudioPid,
                                      m_settings.backupSubtitlePid,
                                      nullptr};
        SetBkAddressShort(&backup);
    }
    if (m_settings.testPrintfCountFile[0]) {
        std::string name = omni::LevelFileName(m_settings.tempFolder);
        // The name of the level file is noted in the configured file first. If that cannot be
        // opened, m_levelFile stays empty and QueueLevel writes nothing.
        if (FILE* f = std::fopen(m_settings.testPrintfCountFile, "a")) {
            std::fputs(name.c_str(), f);
            std::fclose(f);
            m_levelFile = name;
        }
    }
    TracePrint(4, "Omnidemux Create!!\n");
}

// The puller stops first, so no read is under way while pins and input are taken down. The packet
// has to be freed through m_ff, which points into m_binding, so this happens before the members
// are destroyed.
COmnidemux::~COmnidemux() {
    if (m_pPuller) m_pPuller->Stop();
    RemovePins();
    delete m_pPuller;
    m_pPuller = nullptr;
    CloseInput();
    if (m_pPacket && m_ff) m_ff->av_packet_free(&m_pPacket);
    delete[] m_pUrl;
    FreeBackups();
    SetSourceText(&m_primary.url, nullptr);
    SetSourceText(&m_primary.localAddr, nullptr);
    TracePrint(4, "Omnidemux Destroy!!\n");
}

STDMETHODIMP COmnidemux::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_IOmnidemux) return GetInterface(static_cast<IOmnidemux*>(this), ppv);
    if (riid == IID_IMpeg2Demultiplexer)
        return GetInterface(static_cast<IMpeg2Demultiplexer*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int COmnidemux::GetPinCount() {
    CAutoLock lock(&m_csPins);
    return static_cast<int>(m_pins.size());
}

// The pointer carries no reference of its own, so a caller that keeps it must add one. An index
// outside the list gives null, which is how an enumeration finds its end.
CBasePin* COmnidemux::GetPin(int n) {
    CAutoLock lock(&m_csPins);
    if (n < 0 || n >= static_cast<int>(m_pins.size())) return nullptr;
    return m_pins[static_cast<size_t>(n)];
}

// Takes no lock: the caller must hold m_csPins while it searches and uses the result. Names match
// exactly, case included, and a null name matches nothing.
COmniOutputPin* COmnidemux::FindPinByName(const WCHAR* name) {
    for (COmniOutputPin* pin : m_pins) {
        const WCHAR* pinName = pin->Name();
        if (pinName && name && WideLength(pinName) == WideLength(name) &&
            std::memcmp(pinName, name, WideLength(name) * sizeof(WCHAR)) == 0)
            return pin;
    }
    return nullptr;
}

COmniOutputPin* COmnidemux::PinForStream(int index) {
    for (COmniOutputPin* pin : m_pins)
        if (pin->StreamIndex() == index) return pin;
    return nullptr;
}

// Both ends are disconnected, since either one would otherwise keep pointing at the other. The pin
// leaves the list before its reference is released, so the list never holds a dead pointer; the
// pin itself lives on if someone else has a reference. The new pin version tells open enumerators
// that their view is stale. The caller holds m_csPins.
void COmnidemux::RemovePin(COmniOutputPin* pin) {
    if (IPin* peer = pin->GetConnected()) {
        peer->Disconnect();
        pin->Disconnect();
    }
    for (auto it = m_pins.begin(); it != m_pins.end(); ++it)
        if (*it == pin) {
            m_pins.erase(it);
            break;
        }
    IncrementPinVersion();
    pin->Release();
}

void COmnidemux::RemovePins() {
    {
        // The lock covers only the removal. It is released before the puller is stopped, because a
        // puller thread inside EndOfStream needs the same lock to finish.
        CAutoLock lock(&m_csPins);
        while (!m_pins.empty()) RemovePin(m_pins.back());
    }
    if (m_pPuller) m_pPuller->Stop();
    m_bHasVideoPin = m_bHasAudioPin = false;
}

// Does not take m_csReadLoop: PullStep holds that lock while a delivery waits for a buffer, and
// this flush is what ends the wait.
void COmnidemux::BeginFlush() {
    CAutoLock lock(&m_csPins);
    for (COmniOutputPin* pin : m_pins)
        if (pin->IsConnected()) pin->DeliverBeginFlush();
}

void COmnidemux::EndFlush() {
    // m_csFlush is taken before m_csPins; other code that needs both must keep this order.
    CAutoLock flush(&m_csFlush);
    CAutoLock lock(&m_csPins);
    for (COmniOutputPin* pin : m_pins)
        if (pin->IsConnected()) pin->DeliverEndFlush();
}

void COmnidemux::EndOfStream() {
    TracePrint(4, "Omnidemux::EndOfStream()\n");
    CAutoLock lock(&m_csPins);
    for (COmniOutputPin* pin : m_pins)
        if (pin->IsConnected()) pin->DeliverEndOfStream();
}

// A whole read runs under m_csReadLoop, so any other thread that holds the lock finds the input
// between two reads. The code from Receive goes back to the puller unchanged.
int COmnidemux::PullStep(bool) {
    CAutoLock lock(&m_csReadLoop);
    return Receive();
}

void COmnidemux::PullEndOfStream() {
    CAutoLock lock(&m_csReadLoop);
    EndOfStream();
}

void COmnidemux::PullCommandPending(bool pending) {
    m_bInterrupt = pending;
    // A read given up for a command may have marked the byte context ended;
    // the input goes on reading from where it is. The end of a command comes
    // on the puller thread, before its next read.
    if (!pending && m_bInterrupted.exchange(false) && m_pContext && m_pContext->pb) {
        m_pContext->pb->eof_reached = 0;
        m_pContext->pb->error = 0;
    }
}

// FFmpeg polls this during blocking calls, and a nonzero result makes it give up the call. The
// give-up is recorded in m_bInterrupted, so that PullCommandPending knows it has to clear the end
// and error marks.
int COmnidemux::InterruptCallback(void* opaque) {
    auto* self = static_cast<COmnidemux*>(opaque);
    // A local file never blocks; giving up one of its reads would lose data.
    if (!self->m_bInterrupt.load() || !self->m_bNetworkInput) return 0;
    self->m_bInterrupted = true;
    return 1;
}

// Only the step from stopped to paused starts the puller. Coming from running, the puller is
// already at work and just the state changes.
STDMETHODIMP COmnidemux::Pause() {
    CAutoLock lock(&m_csState);
    TracePrint(5, "Omnidemux Pause()%x, state = %d\n", Id(this), static_cast<int>(m_State.load()));
    if (m_State == State_Paused) return S_OK;
    if (!m_pPuller) return E_POINTER;
    const bool fromStopped = m_State == State_Stopped;
    // The base class goes first because it activates the pins, which must be ready to deliver
    // before the puller thread starts.
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr) || !fromStopped) return hr;
    {
        // A stream without an active pin counts as ended, so that the other
        // stream's stop position alone ends the run.
        CAutoLock pins(&m_csPins);
        bool videoPin = false, audioPin = false;
        for (COmniOutputPin* pin : m_pins) {
            // Negative indexes are skipped because a missing stream also has the id -1: an
            // unassigned pin would otherwise match it and count as active.
            if (!pin->IsConnected() || pin->StreamIndex() < 0) continue;
            videoPin |= pin->StreamIndex() == m_nVideoStreamID;
            audioPin |= pin->StreamIndex() == m_nAudioStreamID;
        }
        m_bVEnd = !videoPin;
        m_bAEnd = !audioPin;
    }
    if (m_pTimeSink) {
        const LONGLONG zero = 0;
        // The puller is not started yet, so the sink hears of start time 0 before any packet of
        // this run is read.
        m_pTimeSink->NotifyStartTime(&zero);
    }
    {
        CAutoLock loop(&m_csReadLoop);
        hr = m_pPuller->Start();
        // The puller is already started, but its first PullStep waits for m_csReadLoop, so the run
        // time is set before the first read.
        if (m_bLive && m_llInitTime) m_llRunTime = Ravo_GetTime();
    }
    TracePrint(5, "Omnidemux Pause() Over!\n");
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP COmnidemux::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(&m_csState);
    TracePrint(5, "Omnidemux Run()%x, state = %d\n", Id(this), static_cast<int>(m_State.load()));
    HRESULT hr = CBaseFilter::Run(tStart);
    TracePrint(5, "Omnidemux Run() Over!\n");
    return hr;
}

// The state lock is taken only after the puller has stopped, so waiting for its thread does not
// block others that need the state.
STDMETHODIMP COmnidemux::Stop() {
    TracePrint(5, "Omnidemux Stop()%x, state = %d\n", Id(this), static_cast<int>(m_State.load()));
    if (m_State != State_Stopped && m_pPuller) {
        // Queued samples go back first, so a delivery waiting for a buffer ends.
        BeginFlush();
        m_pPuller->Stop();
        EndFlush();
    }
    CAutoLock lock(&m_csState);
    CAutoLock loop(&m_csReadLoop);
    HRESULT hr = CBaseFilter::Stop();
    if (!m_bLive && m_pContext) {
        int stream = m_nVideoStreamID >= 0 ? m_nVideoStreamID : m_nAudioStreamID;
        // Only a file is rewound, by its video stream if it has one. The flag makes the 0 a frame
        // number instead of a time stamp. The result is not looked at, so an input that cannot
        // seek does not make Stop fail.
        if (stream >= 0) m_ff->av_seek_frame(m_pContext, stream, 0, AVSEEK_FLAG_FRAME);
    }
    ClearTimeState();
    m_rtAudioOffset = 0;
    m_bAudioOffsetTaken = m_bAudioOffsetApplied = false;
    // Cleared here, both flags are set anew from the connected pins by the next Pause.
    m_bVEnd = m_bAEnd = false;
    m_bFirstPacket = true;
    TracePrint(5, "Omnidemux Stop() Over!\n");
    return hr;
}

// Fails with E_FAIL when the constructor did not finish. The new text is allocated before the old
// one is deleted, so running out of memory leaves the previous URL and input in place.
STDMETHODIMP COmnidemux::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pszFileName, E_POINTER);
    CAutoLock lock(&m_csState);
    if (!m_bReady) return E_FAIL;
    const size_t n = WideLength(pszFileName);
    auto* copy = new (std::nothrow) WCHAR[n + 1];
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, pszFileName, (n + 1) * sizeof(WCHAR));
    {
        CAutoLock url(&m_csUrl);
        delete[] m_pUrl;
        m_pUrl = copy;
    }
    if (pmt) {
        m_loadType = *pmt;
    } else {
        m_loadType.InitMediaType();
        m_loadType.SetType(&MEDIATYPE_Stream);
    }
    // A second Load closes the input it replaces; outside URL-switch mode
    // its pins go too, when stopped, and the new input makes its own. The
    // puller (idle or reading in URL-switch mode) waits for the new input.
    CAutoLock seeking(&m_csSeeking);
    if (m_pContext) {
        // The lock ends with this block and is taken again for Init. RemovePins in between stops
        // the puller, and a PullStep waiting for this lock could not finish if it were held
        // throughout.
        CAutoLock loop(&m_csReadLoop);
        CloseInput();
    }
    if (!m_bUrlSwitchMode && m_State == State_Stopped) RemovePins();
    CAutoLock loop(&m_csReadLoop);
    return Init();
}

// The text is a fresh copy that the caller frees with CoTaskMemFree. With no URL loaded the call
// still succeeds and gives a null text.
STDMETHODIMP COmnidemux::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppszFileName, E_POINTER);
    *ppszFileName = nullptr;
    CAutoLock lock(&m_csState);
    CAutoLock url(&m_csUrl);
    if (m_pUrl) {
        const size_t bytes = (WideLength(m_pUrl) + 1) * sizeof(WCHAR);
        *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!*ppszFileName) return E_OUTOFMEMORY;
        std::memcpy(*ppszFileName, m_pUrl, bytes);
    }
    if (pmt) CopyMediaType(pmt, &m_loadType);
    return S_OK;
}

// The code decides what value points to: an int, a text, a record or an interface. Only OD_SET_URL
// accepts null, which means that the current URL is dropped. Codes that can only be read give
// E_NOTIMPL.
STDMETHODIMP COmnidemux::SetParameter(int code, void* value) {
    if (!value && code != OD_SET_URL) return E_POINTER;
    switch (code) {
        case OD_SET_LIVE:
            m_bLive = *static_cast<int*>(value);
            return S_OK;
        case OD_SET_TIMEOUT:
            m_nTimeOut = *static_cast<int*>(value);
            return S_OK;
        case OD_SET_TIME_SINK:
            m_pTimeSink = static_cast<IOmnidemuxTimeSink*>(value);
            return S_OK;
        case OD_SET_AUDIO_BASED:
            m_bAudioBased = *static_cast<int*>(value);
            return S_OK;
        case OD_SET_WALLCLOCK_GAP:
            m_nWallClockGap = *static_cast<int*>(value);
            return S_OK;
        case OD_SET_LOCAL_ADDR:
            // A text longer than the buffer is cut to fit. The primary source's own copy follows
            // only if it already has one, since null there means no local address.
            std::snprintf(m_szLocalAddr, sizeof m_szLocalAddr, "%s", static_cast<char*>(value));
            if (m_primary.localAddr) SetSourceText(&m_primary.localAddr, m_szLocalAddr);
            return S_OK;
        case OD_SWITCH_PROGRAM: {
            CAutoLock seeking(&m_csSeeking);
            CAutoLock loop(&m_csReadLoop);
            return SwitchProg(static_cast<const demux::ProgramSwitchRequest*>(value), false);
        }
        case OD_SET_BACKUP: {
            CAutoLock loop(&m_csReadLoop);
            // The short record has no localAddr and no reserved words, so its next pointer sits at
            // another offset than in a source node. The chain therefore needs its own walk and
            // must not be cast to the longer record.
            SetBkAddressShort(static_cast<const OmnidemuxBackupAddress*>(value));
            return S_OK;
        }
        case OD_SET_BACKUP_EX: {
            CAutoLock loop(&m_csReadLoop);
            SetBkAddress(static_cast<const OmnidemuxBackupAddressEx*>(value), true);
            return S_OK;
        }
        case OD_SET_BACKUP_INFINITE:
            m_settings.backupSwitchInfiniteMode = *static_cast<int*>(value);
            return S_OK;
        case OD_RESET_ENGINE: {
            // The puller pauses first: the input never closes under a read.
            const bool running = m_pPuller && m_pPuller->State() == demux::packet::CPullPin::CmdRun;
            if (running) m_pPuller->Pause();
            {
                CAutoLock seeking(&m_csSeeking);
                CAutoLock loop(&m_csReadLoop);
                ResetEngine(0, false);
            }
            if (running) m_pPuller->Start();
            return S_OK;
        }
        case OD_SET_CUTOFF: {
            // The value must point to two ints, the cutoff time and then the repeat time.
            const int* times = static_cast<int*>(value);
            m_settings.cutoffTime = times[0];
            m_settings.repeatTime = times[1];
            return S_OK;
        }
        case OD_SET_UDP_MULTI_FILE:
            m_settings.udpMultiFilePlay = *static_cast<int*>(value);
            return S_OK;
        case OD_SET_DISCARD_USELESS:
            m_settings.discardUselessStreams = *static_cast<int*>(value);
            return S_OK;
        case OD_SET_URL_SWITCH:
            m_bUrlSwitchMode = *static_cast<int*>(value);
            // Turning the mode on makes the source live and forgets the chosen streams. Turning it
            // off restores neither.
            if (m_bUrlSwitchMode) {
                m_bLive = 1;
                m_nVideoStreamID = m_nAudioStreamID = m_nSubtitleStreamID = -1;
            }
            return S_OK;
        case OD_SET_URL:
            break;
        default:
            return E_NOTIMPL;
    }
    if (value) {
        const char* text = static_cast<const char*>(value);
        std::u16string wide;
        // Each byte becomes one 16-bit unit, with no UTF-8 decoding. The cast stops sign
        // extension: byte 0xE9 becomes 0x00E9, where a signed char would give 0xFFE9.
        for (const char* p = text; *p; ++p) wide.push_back(static_cast<unsigned char>(*p));
        HRESULT hr = Load(wide.c_str(), nullptr);
        if (FAILED(hr)) return hr;
        // The lock is taken after Load, so it is not held while an input opens. When Load fails,
        // m_bUrlSet keeps its earlier value.
        CAutoLock lock(&m_csUrlSwitch);
        m_bUrlSet = true;
        return S_OK;
    }
    CAutoLock lock(&m_csUrlSwitch);
    m_bUrlSet = false;
    TracePrint(4, "Omnidemux set No URL File is NULL , destory old url!!\n");
    if (m_pContext) {
        // The puller pauses first: the input never closes under a read.
        const bool running = m_pPuller && m_pPuller->State() == demux::packet::CPullPin::CmdRun;
        if (running) m_pPuller->Pause();
        {
            CAutoLock loop(&m_csReadLoop);
            // With the puller paused nothing new is delivered, so the flush can begin and end back
            // to back. It empties the connected pins of the old input's data before that input
            // closes.
            BeginFlush();
            EndFlush();
            CloseInput();
        }
        if (running) m_pPuller->Start();
    }
    {
        CAutoLock url(&m_csUrl);
        delete[] m_pUrl;
        m_pUrl = nullptr;
    }
    // Leaves the same state as turning on URL-switch mode, whichever mode is set: live, with no
    // stream chosen.
    m_bLive = 1;
    m_nVideoStreamID = m_nAudioStreamID = m_nSubtitleStreamID = -1;
    return S_OK;
}

// A list is built at the first request and kept, so later calls hand out the same pointer. The
// caller gets the filter's own list, not a copy, and must not free it. Without an open input the
// answer is E_POINTER, as for a null value.
STDMETHODIMP COmnidemux::GetParameter(int code, void** value) {
    if (!value) return E_POINTER;
    if (code != OD_PROGRAM_INFO && code != OD_STREAM_INFO) return E_NOTIMPL;
    CAutoLock loop(&m_csReadLoop);
    if (!m_pContext) return E_POINTER;
    HRESULT hr = S_OK;
    if (code == OD_PROGRAM_INFO) {
        if (!m_pProgramList) hr = BuildProgramList();
        *value = m_pProgramList;
    } else {
        if (!m_pStreamList) hr = BuildStreamList();
        *value = m_pStreamList;
    }
    return hr;
}

STDMETHODIMP COmnidemux::CreateOutputPin(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName,
                                         IPin** ppIPin) {
    if (!pMediaType || !pszPinName || !ppIPin) return E_POINTER;
    CAutoLock state(&m_csState);
    CAutoLock pins(&m_csPins);
    CAutoLock demux(&m_csDemux);
    FILTER_STATE fs = State_Stopped;
    // GetState waits up to 10 ms. A state still changing after that does not return S_OK and is
    // refused just like a filter that is not stopped.
    if (GetState(kStateWaitMs, &fs) != S_OK || fs != State_Stopped) return E_FAIL;
    // Names must be unique, because DeleteOutputPin has nothing but the name to find a pin by.
    if (FindPinByName(pszPinName)) return static_cast<HRESULT>(0x8004022D);
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) COmniOutputPin(this, &m_csState, &m_csSeeking, &hr, pszPinName);
    if (!pin) return E_OUTOFMEMORY;
    // This reference belongs to the pin list. Until the pin is in the list, the error path below
    // drops it, which destroys the pin.
    pin->AddRef();
    CMediaType mt(*pMediaType, &hr);
    if (FAILED(hr) || FAILED(pin->AddMediaType(&mt))) {
        pin->Release();
        return E_OUTOFMEMORY;
    }
    // No real length is known here, so duration and stop positions take the largest time and
    // playback is not cut short by them.
    m_rtDuration = COutputPin::kLargestTime;
    pin->SetSeekingDuration(COutputPin::kLargestTime);
    pin->SetRequestedStop(COutputPin::kLargestTime);
    pin->SetStopPosition(COutputPin::kLargestTime);
    if (mt.majortype == MEDIATYPE_Video) {
        LONGLONG area = 0;
        if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
            area = static_cast<LONGLONG>(v->bmiHeader.biWidth) * v->bmiHeader.biHeight;
        } else if (mt.formattype == FORMAT_MPEG2Video &&
                   mt.cbFormat >= offsetof(MPEG2VIDEOINFO, dwStartTimeCode)) {
            const auto* v = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
            // Widening one factor first makes the product 64-bit, so large dimensions do not
            // overflow.
            area = static_cast<LONGLONG>(v->hdr.bmiHeader.biWidth) * v->hdr.bmiHeader.biHeight;
        }
        // A top-down picture has a negative height: 640 by -480 gives -307200, which becomes
        // 307200.
        if (area < 0) area = -area;
        pin->SetStreamIndex(m_nVideoStreamID);
        pin->SetKind(OmniStreamKind::Video);
        // The buffer size follows the picture area within a cap: 640 by 480 asks for 307200, 1280
        // by 720 gives 921600 and is cut to 819200. An area of 0, from a format not read above,
        // takes the default 414720.
        pin->SetBufferWishes(
            kPinBuffers, area == 0 ? kVideoPinDefault
                                   : static_cast<LONG>(area < kVideoPinCap ? area : kVideoPinCap));
    } else if (mt.majortype == MEDIATYPE_Audio) {
        pin->SetStreamIndex(m_nAudioStreamID);
        pin->SetKind(OmniStreamKind::Audio);
        pin->SetBufferWishes(kPinBuffers, kAudioPinSize);
    }
    m_pins.push_back(pin);
    IncrementPinVersion();
    // The second reference is the caller's, so the pin outlives its removal from the list until
    // the caller releases it.
    pin->AddRef();
    *ppIPin = pin;
    return S_OK;
}

STDMETHODIMP COmnidemux::SetOutputPinMediaType(LPWSTR, AM_MEDIA_TYPE*) { return E_NOTIMPL; }

// Needs a stopped filter, as CreateOutputPin does, and takes the same locks in the same order. A
// name that no pin has still gives S_OK.
STDMETHODIMP COmnidemux::DeleteOutputPin(LPWSTR pszPinName) {
    CheckPointer(pszPinName, E_POINTER);
    CAutoLock state(&m_csState);
    CAutoLock pins(&m_csPins);
    CAutoLock demux(&m_csDemux);
    FILTER_STATE fs = State_Stopped;
    if (GetState(kStateWaitMs, &fs) != S_OK || fs != State_Stopped) return E_FAIL;
    if (COmniOutputPin* pin = FindPinByName(pszPinName)) RemovePin(pin);
    return S_OK;
}

void COmnidemux::SetEndFlag(int streamIndex, bool ended) {
    // A missing stream has the id -1, so a negative index would otherwise set the flag of a kind
    // the input lacks.
    if (streamIndex < 0) return;
    if (streamIndex == m_nVideoStreamID) m_bVEnd = ended;
    if (streamIndex == m_nAudioStreamID) m_bAEnd = ended;
}

// Does nothing unless the constructor set up a level file. A pin that is not video is written as
// audio.
void COmnidemux::QueueLevel(COmniOutputPin* pin, int count) {
    if (m_levelFile.empty()) return;
    char line[128];
    std::snprintf(line, sizeof line, "Omnidemux %s %d queque list count is %d \n",
                  pin->Kind() == OmniStreamKind::Video ? "video" : "audio", pin->StreamIndex(),
                  count);
    // Taken after the line is formatted, so the lock covers only the write to the shared file.
    CAutoLock lock(&m_csDump);
    omni::WriteDumpLine(m_levelFile.c_str(), line);
}

// Writes one line with the URL, both stream ids and the error code; an id of -1 there means that
// no stream of that kind is chosen.
void COmnidemux::WriteDump(int error) {
    omni::WriteDumpLine(
        m_dumpPath.c_str(),
        omni::FormatDumpLine(m_urlAnsi.c_str(), m_nVideoStreamID, m_nAudioStreamID, error));
}
