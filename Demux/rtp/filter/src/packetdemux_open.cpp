// Opening a session: the session object, the description, the tracks and
// the pins.
#include <chrono>
#include <cstring>

#include "baseclasses/trace.h"
#include "dshow/formats.h"
#include "packetdemux_filter.h"
#include "packetdemux_types.h"
#include "ravobase/file.h"
#include "ravobase/runtime.h"
#include "win32/text.h"

using demux::packet::COutputPin;

namespace {

// The bound is exclusive in both open paths: a description of 10239 bytes is accepted and one of
// 10240 is refused.
constexpr int kSdpBufferSize = 10240;
// 50 MiB of ring and a 1 MiB warning level, both handed to the byte track that serves TS and PS
// sessions.
constexpr LONGLONG kByteRing = 0x3200000, kByteWarning = 0x100000;
// Count and size are the buffer wishes AddPin passes to a pin: 200 x 20480 bytes for the byte
// stream, 200 x 2048 for each elementary pin.
constexpr LONG kStreamBuffers = 200, kStreamBufferSize = 20480;
constexpr LONG kFrameBuffers = 200, kFrameBufferSize = 2048;

// Pin modes besides the stream types.
enum PinMode : int { PIN_MODE_TS = 1, PIN_MODE_PS = 2 };

// Only A-Z in s is folded, so the suffix must be given in lower case; an upper-case suffix letter
// could never match.
bool EndsWithNoCase(const std::u16string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // Besides refusing short names, the test keeps the unsigned s.size() - n below from wrapping.
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = s[s.size() - n + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        // The cast stops a suffix byte above 0x7F from being sign-extended before it is compared
        // with a 16-bit unit.
        if (c != static_cast<unsigned char>(suffix[i])) return false;
    }
    return true;
}

bool BeginsWithNoCase(const std::u16string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = s[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<unsigned char>(prefix[i])) return false;
    }
    return true;
}

}  // namespace

// Converts in two passes: the first call, without a buffer, measures, and the second fills. A name
// that cannot be converted comes back empty, which OpenSDP turns into E_INVALIDARG.
std::string CPacketdemux::AnsiName() const {
    const int n =
        Ravo_WideCharToMultiByte(CP_ACP, 0, m_fileName.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    Ravo_WideCharToMultiByte(CP_ACP, 0, m_fileName.c_str(), -1, out.data(), n, nullptr, nullptr);
    // The source length of -1 makes the count include the terminator, so "abc" measures 4 and is
    // cut back to 3 characters.
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// Can be called repeatedly: an existing session is kept. A new one is stored only after
// DataCallback is registered, so a session held in m_pIHrefhandler from here has its data path
// set.
bool CPacketdemux::CreateHrefObject() {
    if (m_pIHrefhandler) return true;
    IHrefhandler* session = CreateHrefSession();
    if (!session) {
        TracePrint(1, "CPacketdemux::CreateHrefObject(), call auiCreateHrefhandler() failed!!\n");
        return false;
    }
    if (session->SetOutputDataMethod(HREF_OUTPUT_PUSH, DataCallback, this) != 0) {
        TracePrint(1, "CPacketdemux::CreateHrefObject(), SetOutputDataMethod Failed \n");
        session->Release();
        return false;
    }
    m_pIHrefhandler = session;
    return true;
}

// Clearing the pointer makes a second call do nothing and lets CreateHrefObject make a new session
// for the next load.
void CPacketdemux::ReleaseSession() {
    if (!m_pIHrefhandler) return;
    m_pIHrefhandler->Close();
    m_pIHrefhandler->Release();
    m_pIHrefhandler = nullptr;
}

// Needs the session from CreateHrefObject. The name picks the way in, either open method leaves a
// parser in m_pRTPParser, and CreateStreams then builds pins from it. A failure in opening or in
// building the streams releases the session, so the caller has to create another before trying
// again.
HRESULT CPacketdemux::Init() {
    if (!m_pIHrefhandler) return E_POINTER;
    HRESULT hr;
    if (BeginsWithNoCase(m_fileName, "rtsp://")) {
        hr = OpenRTSP();
    } else if (m_fileName.size() >= 5 && EndsWithNoCase(m_fileName, ".sdp")) {
        hr = OpenSDP();
    } else {
        return E_NOTIMPL;
    }
    if (FAILED(hr)) {
        TracePrint(2,
                   "In CPacketdemux::Init(), OpenRTSP() or OpenSDP() failed, So "
                   "m_pIHrefhandler->Close() is called. hr = 0x%x\n",
                   hr);
        ReleaseSession();
        return hr;
    }
    hr = CreateStreams();
    if (FAILED(hr)) {
        TracePrint(2, "In CPacketdemux::Init(), CreateStreams() failed. hr = 0x%x\n", hr);
        ReleaseSession();
    }
    return hr;
}

// The session is opened first and then asked for the description, the reverse of OpenSDP. Data is
// not started here; CreateStreams does that once the parser knows the kind of stream.
HRESULT CPacketdemux::OpenRTSP() {
    const std::string url = AnsiName();
    const int r = m_pIHrefhandler->Open(url.c_str(), 0);
    // Only negative results are failures here, while OpenEx in OpenSDP must return exactly 0.
    if (r < 0) {
        TracePrint(
            2, "In CPacketdemux::OpenRTSP(), call m_pIHrefhandler->Open() fail. uRes = 0x%x\n", r);
        return E_FAIL;
    }
    // Zeroed, with room for the terminator: a longer description fails.
    std::vector<char> sdp(kSdpBufferSize + 1, 0);
    int length = 0;
    if (m_pIHrefhandler->GetSDPInfo(sdp.data(), kSdpBufferSize, &length) != 0 || length < 0 ||
        length >= kSdpBufferSize) {
        TracePrint(2, "In CPacketdemux::OpenRTSP(), GetSDPInfo Failed \n");
        return E_FAIL;
    }
    // Ends the text at the reported length, since the trace below prints it as a C string.
    sdp[static_cast<size_t>(length)] = 0;
    TracePrint(4, "In CPacketdemux::OpenRTSP(), SDPInfo:\n%s\n", sdp.data());
    // The parser must exist before the probe runs, because ReceiveDataForQuendal sets the stream
    // type on it.
    m_pRTPParser.reset(new (std::nothrow) rtp::CRTPParser(this, this));
    if (!m_pRTPParser) return E_OUTOFMEMORY;
    m_pRTPParser->SetDumpInputStream(m_settings.dumpInput != 0);
    // The result is ignored on purpose of fallback: a probe that fails or times out leaves the
    // description to decide. It has to finish before parsing, so that a program stream it found is
    // already marked on the parser.
    if (m_settings.quendalOEM) HandleQuendalOEM();
    // No URL buffers are passed, as the session is already open under its own URL.
    HRESULT hr = m_pRTPParser->ParseSDPInfo(nullptr, sdp.data(), nullptr, length);
    if (FAILED(hr)) {
        TracePrint(2,
                   "In CPacketdemux::OpenRTSP(), m_pRTPParser->ParseSDPInfo() Failed. hr = 0x%x.\n",
                   hr);
        return hr;
    }
    // Checked before CreateStreams waits for parameter sets in the stream, so both tracks must
    // have their stream info from the description alone.
    if (m_settings.mustVideoAndAudio) {
        rtp::CRTPEStreamTrack* v = m_pRTPParser->VideoTrack();
        rtp::CRTPEStreamTrack* a = m_pRTPParser->AudioTrack();
        if (!v || !a || !v->StreamInfo() || !a->StreamInfo()) {
            m_pRTPParser.reset();
            TracePrint(2,
                       "In CPacketdemux::OpenRTSP(), MustVideoAndAudio = true, only video,only "
                       "audio or neither, so return E_FAIL.\n");
            return E_FAIL;
        }
    }
    return hr;
}

HRESULT CPacketdemux::OpenSDP() {
    const std::string name = AnsiName();
    if (name.empty()) return E_INVALIDARG;
    CRavoFile* file = Ravo_CreateFile();
    if (!file) return E_OUTOFMEMORY;
    std::vector<char> text;
    // From here to Ravo_FreeFile failures are collected in hr instead of returned, so the file
    // object is freed on every path.
    HRESULT hr = S_OK;
    if (!file->Open(name.c_str(), "r")) {
        hr = E_INVALIDARG;
    } else {
        const LONGLONG size = file->GetSize();
        // A description longer than the buffer fails.
        if (size <= 0 || size >= kSdpBufferSize) {
            hr = E_FAIL;
        } else {
            // The extra zero byte terminates the text for the trace; ParseSDPInfo gets text.size()
            // - 1, which leaves it out.
            text.assign(static_cast<size_t>(size) + 1, 0);
            // A short read counts as a failure, so a partly read description is never parsed.
            if (file->Read(text.data(), static_cast<DWORD>(size)) != static_cast<DWORD>(size))
                hr = E_FAIL;
        }
        file->Close();
    }
    Ravo_FreeFile(file);
    if (FAILED(hr)) return hr;
    TracePrint(4, "SDPInfo:\n%s\n", text.data());
    m_pRTPParser.reset(new (std::nothrow) rtp::CRTPParser(this, this));
    if (!m_pRTPParser) return E_OUTOFMEMORY;
    m_pRTPParser->SetDumpInputStream(m_settings.dumpInput != 0);
    char videoUrl[rtp::kUrlBufferSize] = {};
    char audioUrl[rtp::kUrlBufferSize] = {};
    // Mind the order: the audio buffer is the first argument here and the video buffer the third,
    // whereas OpenEx takes video first.
    hr = m_pRTPParser->ParseSDPInfo(audioUrl, text.data(), videoUrl,
                                    static_cast<int>(text.size() - 1));
    if (FAILED(hr)) return hr;
    TracePrint(4, "In CPacketdemux::OpenSDP(), Before call OpenEx(%s, %s ) \n", videoUrl, audioUrl);
    const int r = m_pIHrefhandler->OpenEx(videoUrl, audioUrl, 0);
    if (r != 0) {
        TracePrint(2, "m_pIHrefhandler->OpenEx( %s, %s) failed. uRes = 0x%x\n", videoUrl, audioUrl,
                   r);
        return E_FAIL;
    }
    return hr;
}

// The mode is either a PinMode value or an rtp stream type, so the two sets of numbers must not
// overlap. The pointer put in *out is borrowed, since the reference belongs to m_pins, and *out is
// written only on success.
HRESULT CPacketdemux::AddPin(const WCHAR* name, int mode, LONG count, LONG size,
                             const CMediaType& mt, COutputPin** out) {
    // Held from the duplicate check to push_back, so two callers cannot both add the same name.
    CAutoLock lock(&m_csPins);
    for (COutputPin* pin : m_pins)
        if (std::u16string(pin->Name()) == name) return VFW_E_DUPLICATE_NAME;
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow)
        COutputPin(NAME("Packetdemux pin"), this, &m_csState, &m_csSeeking, &hr, name);
    if (!pin) return E_OUTOFMEMORY;
    // The list's reference is taken before the checks, so the failure path can dispose of the pin
    // with a plain Release.
    pin->AddRef();
    if (FAILED(hr) || FAILED(hr = pin->AddMediaType(&mt))) {
        pin->Release();
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    }
    pin->SetBufferWishes(count, size);
    pin->SetRequestedStop(COutputPin::kLargestTime);
    // Only byte-stream pins answer for IAsyncReader; elementary pins, which pass a stream type as
    // mode, do not.
    if (mode == PIN_MODE_TS || mode == PIN_MODE_PS) pin->OfferReader(this);
    m_pins.push_back(pin);
    // Tells existing pin enumerators that their view is out of date.
    IncrementPinVersion();
    if (out) *out = pin;
    return S_OK;
}

// The call's result is not looked at: ms starts at -1, so a session that writes nothing leaves the
// duration unknown. 12000 is kept as it is, while 4294967295, a 32-bit -1 with a zero high half,
// is positive and needs its own test.
void CPacketdemux::ReadDuration() {
    LONGLONG ms = -1;
    m_pIHrefhandler->GetDuration(&ms);
    // -1, and -2 low with -1 high, mean unknown.
    m_bDurationKnown = ms >= 0 && static_cast<uint64_t>(ms) != 0x00000000FFFFFFFFull &&
                       static_cast<uint64_t>(ms) != 0xFFFFFFFFFFFFFFFEull;
    m_llDurationMs = m_bDurationKnown ? ms : -1;
    CAutoLock lock(&m_csPins);
    // The stop is put back to open-ended on each pin, whether or not the duration is known.
    for (COutputPin* pin : m_pins) pin->SetRequestedStop(COutputPin::kLargestTime);
}

// Takes one of two routes by the parser's stream type. A TS or PS session gets its ring and its
// single pin first and is started last. An elementary session is started first, because its tracks
// may have to learn their format from the data before pins can be described.
HRESULT CPacketdemux::CreateStreams() {
    if (!m_pRTPParser) return E_FAIL;
    if (m_pRTPParser->IsTSStream() || m_pRTPParser->IsPSStream()) {
        const bool ts = m_pRTPParser->IsTSStream();
        CMediaType mt;
        mt.InitMediaType();
        mt.SetType(&MEDIATYPE_Stream);
        mt.SetSubtype(ts ? &MEDIASUBTYPE_MPEG2_TRANSPORT : &MEDIASUBTYPE_MPEG2_PROGRAM);
        // The ring is in place before Start, since the session may push data from that moment.
        m_pByteTrack.reset(new (std::nothrow) rtp::CRTPTrack(kByteRing, kByteWarning, this));
        if (!m_pByteTrack) return E_OUTOFMEMORY;
        HRESULT hr = m_pByteTrack->CreateStreams();
        if (FAILED(hr)) return hr;
        hr = AddPin(ts ? u"TS" : u"PS", ts ? PIN_MODE_TS : PIN_MODE_PS, kStreamBuffers,
                    kStreamBufferSize, mt, nullptr);
        // A pin left from an earlier load is reused, so a duplicate name is no error here or for
        // the pins below.
        if (FAILED(hr) && hr != VFW_E_DUPLICATE_NAME) return hr;
        ReadDuration();
        TracePrint(4,
                   "In CPacketdemux::CreateStreams(), m_pRTPParser->IsTSStream() = %d, "
                   "m_pRTPParser->IsPSStream() = %d.\n",
                   ts, !ts);
        LONGLONG actual = 0;
        if (m_pIHrefhandler->Start(0, -1, &actual, this, 1) != 0) {
            TracePrint(
                2,
                "Packetdemux In CreateStreams(), TS or PS stream, Hrefhandler->Start() Failed \n");
            return E_FAIL;
        }
        return S_OK;
    }
    // Made before Start for the same reason as the ring above.
    m_pPuller.reset(new (std::nothrow) demux::packet::CImplPuller(this));
    if (!m_pPuller) return E_OUTOFMEMORY;
    LONGLONG actual = 0;
    if (m_pIHrefhandler->Start(0, -1, &actual, this, 1) != 0) {
        TracePrint(2, "Packetdemux In CreateStreams(), Hrefhandler->Start() Failed \n");
        return E_FAIL;
    }
    // The wait for a parameter set in the stream is bounded for all tracks together.
    const DWORD limit = StreamInfoWaitMs();
    const auto begun = std::chrono::steady_clock::now();
    for (const auto& track : m_pRTPParser->Tracks()) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - begun)
                               .count();
        // With a limit of 300 ms, 120 ms spent leaves 180 for the next track; 350 spent gives 0
        // instead of a wrapped, huge DWORD.
        const DWORD left = spent >= limit ? 0 : limit - static_cast<DWORD>(spent);
        // No result is checked: a track that learns nothing has no stream info, is passed over
        // below and gets no pin, yet the load still succeeds.
        track->InitStreamInfo(left);
    }
    HRESULT hr = S_OK;
    if (m_pRTPParser->VideoTrack() && m_pRTPParser->VideoTrack()->StreamInfo()) {
        CMediaType mt;
        hr = BuildVideoType(&mt);
        if (FAILED(hr)) {
            TracePrint(2, "Packetdemux: Set Video Media type failed.\n");
            return hr;
        }
        COutputPin* pin = nullptr;
        hr = AddPin(u"Video", rtp::STREAM_TYPE_H264, kFrameBuffers, kFrameBufferSize, mt, &pin);
        if (SUCCEEDED(hr)) {
            // The second type shares the whole format block and differs only in its subtype. It is
            // added after the first, so it is offered at index 1.
            mt.SetSubtype(&MEDIASUBTYPE_VelH264Fourcc);
            pin->AddMediaType(&mt);
            // Not a counted reference; m_pins keeps the pin alive. With a duplicate name the
            // pointer from the earlier load stays.
            m_pVideoPin = pin;
        } else if (hr != VFW_E_DUPLICATE_NAME) {
            return hr;
        }
    }
    rtp::CRTPEStreamTrack* audio = m_pRTPParser->AudioTrack();
    if (audio && audio->StreamInfo()) {
        CMediaType mt;
        hr = BuildAudioType(&mt);
        if (FAILED(hr)) {
            TracePrint(2, "Packetdemux: Set Audio Media type failed.\n");
            return hr;
        }
        COutputPin* pin = nullptr;
        hr = AddPin(u"Audio", audio->StreamType(), kFrameBuffers, kFrameBufferSize, mt, &pin);
        if (SUCCEEDED(hr))
            m_pAudioPin = pin;
        else if (hr != VFW_E_DUPLICATE_NAME)
            return hr;
    }
    ReadDuration();
    return S_OK;
}

// The caller must have checked that the video track and its stream info exist; both are
// dereferenced without a test.
HRESULT CPacketdemux::BuildVideoType(CMediaType* mt) {
    const rtp::RtpStreamInfo* info = m_pRTPParser->VideoTrack()->StreamInfo();
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&MEDIASUBTYPE_VelH264);
    mt->SetFormatType(&FORMAT_VideoInfo2);
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(1);
    auto* vih =
        reinterpret_cast<VIDEOINFOHEADER2*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    if (!vih) return E_OUTOFMEMORY;
    // Clears the fields not set below, such as the bit rate and the interlace flags.
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER2));
    vih->rcSource = RECT{0, 0, info->width, info->height};
    vih->rcTarget = vih->rcSource;
    // In units of 100 ns: 400000 is 40 ms, or 25 frames a second.
    vih->AvgTimePerFrame = info->frameDuration;
    vih->dwPictAspectRatioX = static_cast<DWORD>(info->aspectX);
    vih->dwPictAspectRatioY = static_cast<DWORD>(info->aspectY);
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = info->width;
    vih->bmiHeader.biHeight = info->height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
    return S_OK;
}

// Like BuildVideoType, relies on the caller for a track with stream info. The block is an 18-byte
// WAVEFORMATEX followed directly by the codec data. Stream types other than the two AMR kinds are
// announced as AAC.
HRESULT CPacketdemux::BuildAudioType(CMediaType* mt) {
    rtp::CRTPEStreamTrack* track = m_pRTPParser->AudioTrack();
    const rtp::RtpStreamInfo* info = track->StreamInfo();
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    switch (track->StreamType()) {
        case rtp::STREAM_TYPE_AMR:
            mt->SetSubtype(&MEDIASUBTYPE_VelAMR);
            break;
        case rtp::STREAM_TYPE_AMR_WB:
            mt->SetSubtype(&MEDIASUBTYPE_VelAMRWB);
            break;
        default:
            mt->SetSubtype(&MEDIASUBTYPE_VelAAC);
            break;
    }
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(1);
    const size_t extra = info->codecData.size();
    // cbSize is a 16-bit field, so longer codec data could not be described.
    if (extra > 0xFFFF) return E_FAIL;
    // 18 is the packed size of the header; sizeof may give 20 with padding, which would shift the
    // codec data. Two bytes of codec data make a block of 20.
    BYTE* block = mt->AllocFormatBuffer(static_cast<ULONG>(18 + extra));
    if (!block) return E_OUTOFMEMORY;
    std::memset(block, 0, 18 + extra);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = 0;
    wfx.nChannels = info->channels;
    wfx.nSamplesPerSec = info->samplesPerSec;
    wfx.wBitsPerSample = info->bitsPerSample;
    // Worked out from the decoded sample size: 2 channels of 16 bits give 4 bytes, and at 44100 Hz
    // 176400 bytes a second.
    wfx.nBlockAlign = static_cast<WORD>(wfx.nChannels * wfx.wBitsPerSample / 8);
    wfx.nAvgBytesPerSec = wfx.nBlockAlign * wfx.nSamplesPerSec;
    wfx.cbSize = static_cast<WORD>(extra);
    std::memcpy(block, &wfx, 18);
    if (extra) std::memcpy(block + 18, info->codecData.data(), extra);
    return S_OK;
}

// Opens a second, short-lived session on the same URL, lets ReceiveDataForQuendal examine its data
// and waits for the event. True means only that some format was recognised; a program stream is
// reported through the parser's stream type.
bool CPacketdemux::HandleQuendalOEM() {
    IHrefhandler* probe = CreateHrefSession();
    if (!probe) {
        TracePrint(2, "In CPacketdemux::HandleQuendalOEM(), call auiCreateHrefhandler() failed.\n");
        return false;
    }
    bool ok = false;
    if (probe->SetOutputDataMethod(HREF_OUTPUT_PUSH, ReceiveDataForQuendal, this) != 0) {
        TracePrint(2, "In CPacketdemux::HandleQuendalOEM(),, SetOutputDataMethod Failed \n");
    } else {
        // Sets how much data is needed before the first verdict; a setting below 1 means 65536
        // bytes.
        const size_t size = m_settings.checkFormatSize < 1
                                ? 65536
                                : static_cast<size_t>(m_settings.checkFormatSize);
        // The buffer and fill count must be ready before Start, as the callback writes to them.
        m_probeBuffer.assign(size, 0);
        m_probeFill = 0;
        // Each probe waits for its own answer.
        if (m_hQuendalParserEvent) ResetEvent(m_hQuendalParserEvent);
        const std::string url = AnsiName();
        LONGLONG actual = 0;
        const int r = probe->Open(url.c_str(), 0);
        if (r < 0) {
            TracePrint(2,
                       "In CPacketdemux::HandleQuendalOEM(), call pIHrefhandlerForQuendal->Open() "
                       "fail. uRes = 0x%x\n",
                       r);
        } else if (probe->Start(0, -1, &actual, this, 1) != 0) {
            TracePrint(2, "In CPacketdemux::HandleQuendalOEM(),  Hrefhandler->Start() Failed \n");
        } else {
            // Without an event there is nothing to wait on, and the 1 makes the probe count as
            // undecided. 0 is WAIT_OBJECT_0, the signalled case.
            const DWORD result = m_hQuendalParserEvent
                                     ? WaitForSingleObject(m_hQuendalParserEvent, ProbeWaitMs())
                                     : 1;
            TracePrint(4,
                       "In CPacketdemux::HandleQuendalOEM(), after call Ravo_WaitForSingleObject( "
                       "m_hQuendalParserEvent, 10000 ). result = %u\n",
                       result);
            ok = result == 0;
        }
    }
    probe->Close();
    probe->Release();
    return ok;
}

// Gathers data until the probe buffer is full, then has it checked. With a buffer of 2048 and
// chunks of 1500, the second call takes 548 bytes, drops the other 952 and runs the check.
int CPacketdemux::ReceiveDataForQuendal(const BYTE* data, int length, unsigned dataType,
                                        void* context) {
    auto* self = static_cast<CPacketdemux*>(context);
    if (!self) return E_POINTER;
    if (dataType != 0 && dataType != 0x01000000u && dataType != 0x01010000u) return 0;
    if (!data || length <= 0 || self->m_probeBuffer.empty()) return 0;
    const size_t room = self->m_probeBuffer.size() - self->m_probeFill;
    const size_t take = std::min(room, static_cast<size_t>(length));
    std::memcpy(self->m_probeBuffer.data() + self->m_probeFill, data, take);
    self->m_probeFill += take;
    if (self->m_probeFill < self->m_probeBuffer.size()) return 0;
    int format = rtp::PROBE_UNDECIDED;
    const HRESULT hr =
        rtp::CheckFormat(self->m_probeBuffer.data(), static_cast<DWORD>(self->m_probeFill), &format,
                         &self->m_probeCounters);
    // An undecided buffer is thrown away and filled anew from the next data; m_probeCounters is
    // not reset here.
    self->m_probeFill = 0;
    if (hr == 0 && format != rtp::PROBE_UNDECIDED) {
        // Only a program stream overrides the description. Other recognised formats just end the
        // wait.
        if (format == rtp::PROBE_PS && self->m_pRTPParser)
            self->m_pRTPParser->SetStreamType(rtp::SESSION_PS);
        // Signalled after the stream type is set, because the waiting thread goes on to parse the
        // description as soon as it wakes.
        if (self->m_hQuendalParserEvent) SetEvent(self->m_hQuendalParserEvent);
        TracePrint(4, "ReceiveDataForQuendal() Found format = %d\n", format);
        return 2;
    }
    TracePrint(
        5,
        "In CPacketdemux::ReceiveDataForQuendal(), CheckFormat is called. hr = %d, nFormat = %d\n",
        hr, format);
    return 0;
}
