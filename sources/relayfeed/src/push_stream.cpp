// Relayfeed's output pin.
#include "push_stream.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "baseclasses/trace.h"
#include "dshow/mpeg2demux.h"
#include "ravobase/runtime.h"
#include "stream_probe.h"

// {6F29D2AD-E130-45AA-B42F-F623AD354A90}
RAVO_DEFINE_GUID(MEDIASUBTYPE_PushMpeg2Video, 0x6F29D2AD, 0xE130, 0x45AA, 0xB4, 0x2F, 0xF6, 0x23,
                 0xAD, 0x35, 0x4A, 0x90);
// {00000050-0000-0010-8000-00AA00389B71}
RAVO_DEFINE_GUID(MEDIASUBTYPE_PushMpeg1Audio, 0x00000050, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA,
                 0x00, 0x38, 0x9B, 0x71);

namespace {

// S_FALSE passes SUCCEEDED but differs from S_OK, which lets the processing loop deliver the last
// sample, leave, and still tell the end from an error.
constexpr HRESULT kEndOfFill = S_FALSE;
// FillBuffer reads this many bytes less than the sample holds, so up to 16 carried bytes and a
// full read fit together.
constexpr int kSampleCarryRoom = 16;

void PutLE16(BYTE* p, unsigned v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
// Written low byte first whatever the host's order: 48000 is 0xBB80 and gives 80 BB 00 00.
void PutLE32(BYTE* p, DWORD v) {
    PutLE16(p, v & 0xFFFF);
    PutLE16(p + 2, v >> 16);
}

void SetVideoPinType(CMediaType* mt) {
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&MEDIASUBTYPE_PushMpeg2Video);
    mt->SetTemporalCompression(TRUE);
    mt->SetFormatType(&FORMAT_VideoInfo2);
    static_assert(sizeof(VIDEOINFOHEADER2) == 112);
    auto* vih =
        reinterpret_cast<VIDEOINFOHEADER2*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    if (!vih) return;
    std::memset(vih, 0, sizeof *vih);
    vih->rcSource = {0, 0, 1280, 720};
    vih->dwBitRate = 4000000;
    // In units of 100 ns: 10000000 / 333667 is about 29.97 frames a second.
    vih->AvgTimePerFrame = 333667;
    vih->dwPictAspectRatioX = 16;
    vih->dwPictAspectRatioY = 9;
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = 1280;
    vih->bmiHeader.biHeight = 720;
    vih->bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
    vih->bmiHeader.biXPelsPerMeter = 2000;
    vih->bmiHeader.biYPelsPerMeter = 53031;
}

// MPEG1WAVEFORMAT, 40 bytes, written field by field.
void SetAudioPinType(CMediaType* mt) {
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&MEDIASUBTYPE_PushMpeg1Audio);
    mt->bFixedSizeSamples = TRUE;
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    // The 40 bytes are the 18 of WAVEFORMATEX and the 22 given below as extra size. The last
    // eight, from offset 32, keep the zeros of the memset.
    BYTE* f = mt->AllocFormatBuffer(40);
    if (!f) return;
    std::memset(f, 0, 40);
    PutLE16(f + 0, 0x50);     // format tag
    PutLE16(f + 2, 2);        // channels
    PutLE32(f + 4, 48000);    // samples per second
    PutLE32(f + 8, 32000);    // bytes per second
    // One Layer II frame holds 1152 samples: 1152 / 48000 s at 32000 bytes a second is 768 bytes.
    // The rates have to agree, 32000 times 8 being the 256000 of the head bit rate.
    PutLE16(f + 12, 768);     // block align
    PutLE16(f + 14, 0);       // bits per sample
    PutLE16(f + 16, 22);      // extra size
    PutLE16(f + 18, 2);       // layer
    PutLE32(f + 20, 256000);  // head bit rate
    PutLE16(f + 24, 1);       // head mode
    PutLE16(f + 26, 1);       // mode extension
    PutLE16(f + 28, 1);       // emphasis
    PutLE16(f + 30, 28);      // head flags
}

}  // namespace

// ---- Seeking ----------------------------------------------------------------

CPushHttpSeeking::CPushHttpSeeking(CPushHttpStream* pin, LPUNKNOWN outer, HRESULT* phr,
                                   CCritSec* lock)
    : CSourceSeeking(NAME("push seeking"), outer, phr, lock), m_pPin(pin) {}

REFERENCE_TIME CPushHttpSeeking::Start() {
    CAutoLock lock(m_pLock);
    return m_rtStart;
}
REFERENCE_TIME CPushHttpSeeking::Stop() {
    CAutoLock lock(m_pLock);
    return m_rtStop;
}
REFERENCE_TIME CPushHttpSeeking::Duration() {
    CAutoLock lock(m_pLock);
    return m_rtDuration;
}
double CPushHttpSeeking::Rate() {
    CAutoLock lock(m_pLock);
    return m_dRateSeeking;
}
void CPushHttpSeeking::SetDuration(REFERENCE_TIME duration) {
    CAutoLock lock(m_pLock);
    m_rtDuration = m_rtStop = duration;
}

STDMETHODIMP CPushHttpSeeking::SetRate(double rate) {
    if (rate <= 1.0) return E_INVALIDARG;
    {
        CAutoLock lock(m_pLock);
        m_dRateSeeking = rate;
    }
    // The seeking lock is free by now. UpdateFromSeek waits for the worker to stop, and the worker
    // takes the same lock in OnThreadStartPlay, so calling it under the lock could hang both.
    m_pPin->UpdateFromSeek();
    return S_OK;
}

HRESULT CPushHttpSeeking::ChangeStart() {
    TracePrint(3, "ChangeStart\n");
    {
        CAutoLock lock(m_pLock);
        // Written here because a restart by UpdateFromSeek keeps the thread and does not pass
        // through OnThreadCreate, which also copies the start time. OnThreadStartPlay then seeks
        // the job to this value.
        m_pPin->m_streamTime = m_rtStart;
        TracePrint(3, "seek time:%lld", static_cast<long long>(m_rtStart));
    }
    m_pPin->UpdateFromSeek();
    return S_OK;
}

HRESULT CPushHttpSeeking::ChangeStop() {
    TracePrint(3, "ChangeStop\n");
    m_pPin->UpdateFromSeek();
    return S_OK;
}

// ---- Pin --------------------------------------------------------------------

CPushHttpStream::CPushHttpStream(HRESULT* phr, CSource* filter, streamjob::CVqUrlStream* stream,
                                 const char* moduleFolder)
    : CSourceStream(NAME("CPushHttpStream"), phr, filter, u"Stream Output"), m_pStream(stream) {
    TracePrint(3, "CPushHttpStream::CPushHttpStream\n");
    m_seeking.reset(new (std::nothrow) CPushHttpSeeking(this, GetOwner(), phr, &m_csSeeking));
    if (!m_seeking && phr) *phr = E_OUTOFMEMORY;
    char path[1100];
    std::snprintf(path, sizeof path, "%s/dtcpip_sink.dll", moduleFolder);
    m_hSinkModule = Ravo_LoadLibrary(path);
    // A folder without the sink module is no error: the constructor leaves the result code
    // untouched and the pin goes on without a sink.
    if (!m_hSinkModule) return;
    TracePrint(3, "LoadLibrary success %s\n", path);
    auto create = reinterpret_cast<PFN_CreateDtcpipSink>(
        reinterpret_cast<void*>(Ravo_GetProcAddress(m_hSinkModule, "CreateDtcpipSink")));
    if (!create || create(&m_pSink) != 0) m_pSink = nullptr;
    if (!m_pSink) return;
    if (m_pSink->dtcp_startup() != 0)
        TracePrint(1, "dtcp_startup failed\n");
    else
        TracePrint(3, "dtcp_startup success\n");
}

CPushHttpStream::~CPushHttpStream() {
    CAutoLock lock(&m_csPin);
    m_file.reset();
    std::lock_guard<std::mutex> g(m_dtcpLock);
    if (m_pSink) {
        // The handles go in reverse order of creation, the depacketizer before the AKE it was made
        // from. The module is unloaded after the Release, because the sink's code lives in it.
        if (m_hDepacketer) m_pSink->dtcp_sink_destroy_depacketer(m_hDepacketer);
        if (m_hAke) m_pSink->dtcp_sink_close_ake(m_hAke);
        m_pSink->dtcp_cleanup();
        m_pSink->Release();
    }
    if (m_hSinkModule) Ravo_FreeLibrary(m_hSinkModule);
    Ravo_Free(m_pHost);
}

STDMETHODIMP CPushHttpStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking && m_seeking)
        return m_seeking->NonDelegatingQueryInterface(riid, ppv);
    if (riid == IID_IPushHttpSrc) return GetInterface(static_cast<IPushHttpSrc*>(this), ppv);
    if (riid == IID_IDTCPIP_API) return GetInterface(static_cast<IDTCPIP_API*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CPushHttpStream::SetDuration(LONGLONG duration) {
    m_seeking->SetDuration(duration);
    return S_OK;
}

STDMETHODIMP CPushHttpStream::SetMediaKind(int kind, int subKind) {
    // Kind 257 is split by the second number: 105 gives transport, 107 gives program. A kind other
    // than 257 and 3 makes the answer unknown again, so the next GetMediaType probes the bytes.
    if (kind == 257) {
        m_kind = subKind >= 103 && subKind <= 106 ? PUSH_KIND_TRANSPORT : PUSH_KIND_PROGRAM;
        m_kindKnown = true;
    } else if (kind == 3) {
        m_kind = PUSH_KIND_ASF;
        m_kindKnown = true;
    } else {
        m_kind = PUSH_KIND_NONE;
        m_kindKnown = false;
    }
    return S_OK;
}

// The caller holds m_dtcpLock, which is not recursive. The session in m_hAke is kept and the
// depacketizer alone is replaced, which drops what it took in from earlier bytes; this is needed
// where reading jumps. After a failure the handle is null, so it must be tested before use.
void CPushHttpStream::RenewDepacketer() {
    if (!m_pSink || !m_hAke) return;
    if (m_hDepacketer) m_pSink->dtcp_sink_destroy_depacketer(m_hDepacketer);
    m_hDepacketer = nullptr;
    if (m_pSink->dtcp_sink_create_depacketer(m_hAke, &m_hDepacketer) != 0) m_hDepacketer = nullptr;
}

STDMETHODIMP CPushHttpStream::Set_Dtct_IP_Port(const char* host, int port) {
    // Every return from here on is S_OK, failures included; the traces and the handles tell the
    // outcome.
    if (!host || !host[0]) return S_OK;
    TracePrint(3, "Set_Dtct_IP_Port %s %d\n", host, port);
    // Held through the whole handshake, so FillBuffer and ReadAtPos wait until it has ended.
    std::lock_guard<std::mutex> g(m_dtcpLock);
    if (m_hAke && m_pSink) {
        if (m_hDepacketer && m_pSink->dtcp_sink_destroy_depacketer(m_hDepacketer) != 0) return S_OK;
        m_hDepacketer = nullptr;
        if (m_pSink->dtcp_sink_close_ake(m_hAke) != 0) return S_OK;
        m_hAke = nullptr;
    }
    size_t n = std::strlen(host) + 1;
    char* copy = static_cast<char*>(Ravo_Malloc(static_cast<int>(n)));
    if (copy) std::memcpy(copy, host, n);
    Ravo_Free(m_pHost);
    m_pHost = copy;
    // Set before the exchange and kept when it fails. From then on ReadAtPos counts raw bytes as
    // unusable and FillBuffer asks DtcpInForce first, so a failed exchange yields no data rather
    // than encrypted data.
    m_dtcp = true;
    m_port = static_cast<unsigned short>(port);
    if (!m_pSink || !m_pHost) return S_OK;
    if (m_pSink->dtcp_sink_do_ake_synch(m_pHost, m_port, 1, &m_hAke) != 0) {
        m_hAke = nullptr;
        TracePrint(1, "dtcp_sink_do_ake_synch failed\n");
        return S_OK;
    }
    TracePrint(3, "dtcp_sink_do_ake_synch success\n");
    if (m_pSink->dtcp_sink_create_depacketer(m_hAke, &m_hDepacketer) != 0) {
        m_hDepacketer = nullptr;
        TracePrint(1, "dtcp_sink_create_depacketer failed\n");
        return S_OK;
    }
    TracePrint(3, "dtcp_sink_create_depacketer success\n");
    return S_OK;
}

STDMETHODIMP CPushHttpStream::ReadAtPos(LONGLONG position, LONG size, BYTE* buffer, DWORD* actual) {
    CheckPointer(buffer, E_POINTER);
    CheckPointer(actual, E_POINTER);
    if (position < 0 || size < 0 || position + size > kReadAtPosLimit) return E_INVALIDARG;
    TracePrint(4, "CPushHttpStream::ReadAtPos pos:%lld, size:%d\n",
               static_cast<long long>(position), static_cast<int>(size));
    // Reading starts at byte 0 and not at position, since the depacketizer has to see the stream
    // from its start. Position 188 and size 4 ask for 232 bytes, of which the four at 188 are
    // copied.
    const DWORD total = static_cast<DWORD>(position + size + 40);
    std::vector<BYTE> bytes;
    try {
        bytes.resize(total);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    DWORD got = 0;
    HRESULT hr = m_pStream->ReadData(bytes.data(), 0, total, &got);
    DWORD count = 0;
    {
        std::lock_guard<std::mutex> g(m_dtcpLock);
        LONGLONG usable = got;
        if (m_dtcp) {
            usable = 0;
            if (got > 0) RenewDepacketer();
            if (m_pSink && m_hDepacketer && got > 0) {
                int outLength = static_cast<int>(total), consumed = 0;
                int r = m_pSink->dtcp_sink_depacketize(m_hDepacketer, bytes.data(),
                                                       static_cast<int>(got), bytes.data(),
                                                       &outLength, &consumed);
                if (r >= 0) usable = outLength;
            }
        }
        // A short read gives a short answer: of 190 usable bytes, position 188 has two left and
        // position 200 none. The returned code is that of the read from 0, so callers must look at
        // the count.
        if (position < usable)
            count = static_cast<DWORD>(std::min<LONGLONG>(size, usable - position));
        if (count) std::memcpy(buffer, bytes.data() + position, count);
        if (m_dtcp && count) RenewDepacketer();
    }
    *actual = count;
    // FillBuffer names no position (-1) and goes on from the stream's own, so the probe puts that
    // back to the first byte. The depacketizer was renewed above for the same reason.
    m_pStream->SetReadPosition(0);
    return hr;
}

// The probe reads through ReadAtPos, so a protected stream is judged by its decrypted bytes.
// ReadAtPos takes m_dtcpLock; a caller may hold m_csPin but not that one. The kind counts as known
// whatever the probe finds, which spares later calls the reads.
void CPushHttpStream::FindStreamKind() {
    TracePrint(4, "CheckStreamID IN\n");
    ProbeReader reader;
    reader.read = [this](LONGLONG position, LONG size, BYTE* buffer, DWORD* got) {
        return ReadAtPos(position, size, buffer, got);
    };
    m_kind = CheckStreamID(reader);
    m_kindKnown = true;
    TracePrint(4, "CheckStreamID OUT\n");
}

HRESULT CPushHttpStream::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    CheckPointer(type, E_POINTER);
    CAutoLock lock(&m_csPin);
    if (!m_kindKnown) FindStreamKind();
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Stream);
    // ASF and an unrecognized stream are offered as program too, since transport is the one kind
    // told apart here.
    type->SetSubtype(m_kind == PUSH_KIND_TRANSPORT ? &MEDIASUBTYPE_MPEG2_TRANSPORT
                                                   : &MEDIASUBTYPE_MPEG2_PROGRAM);
    return S_OK;
}

HRESULT CPushHttpStream::CheckMediaType(const CMediaType* type) {
    CheckPointer(type, E_POINTER);
    return *type->Type() == MEDIATYPE_Stream ? S_OK : E_INVALIDARG;
}

HRESULT CPushHttpStream::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    CheckPointer(alloc, E_POINTER);
    CheckPointer(props, E_POINTER);
    props->cBuffers = kPushSampleCount;
    props->cbBuffer = kPushSampleSize;
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < kPushSampleSize ? E_FAIL : S_OK;
}

HRESULT CPushHttpStream::CompleteConnect(IPin* receivingPin) {
    TracePrint(4, "CPushHttpStream::CompleteConnect\n");
    PIN_INFO info = {};
    // QueryPinInfo hands out a reference on the filter, released below. A receiver that is no
    // demultiplexer skips the inner block, and a failed CreateOutputPin does not fail the
    // connection.
    if (receivingPin && SUCCEEDED(receivingPin->QueryPinInfo(&info)) && info.pFilter) {
        IMpeg2Demultiplexer* demux = nullptr;
        if (SUCCEEDED(info.pFilter->QueryInterface(IID_IMpeg2Demultiplexer,
                                                   reinterpret_cast<void**>(&demux)))) {
            CMediaType video, audio;
            SetVideoPinType(&video);
            SetAudioPinType(&audio);
            WCHAR videoName[] = u"Mpeg2 Video";
            WCHAR audioName[] = u"Mpeg1 Audio";
            IPin* pin = nullptr;
            if (SUCCEEDED(demux->CreateOutputPin(&video, videoName, &pin)) && pin) pin->Release();
            pin = nullptr;
            if (SUCCEEDED(demux->CreateOutputPin(&audio, audioName, &pin)) && pin) pin->Release();
            demux->Release();
        }
        info.pFilter->Release();
    }
    return CSourceStream::CompleteConnect(receivingPin);
}

HRESULT CPushHttpStream::OpenLocalFile(LPCWSTR path) {
    CAutoLock lock(&m_csPin);
    // The earlier file goes first, so after a failed open there is none. The new one is put in
    // place once it has opened without error.
    m_file.reset();
    size_t n = path ? Ravo_StrlenW(path) : 0;
    auto lower = [](WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; };
    if (n > 3 && lower(path[0]) == u'h' && lower(path[1]) == u't' && lower(path[2]) == u't' &&
        lower(path[3]) == u'p')
        return E_FAIL;
    HRESULT hr = S_OK;
    auto file = std::make_unique<CStreamFile>(path, 0, m_seeking->Duration(), &hr);
    if (FAILED(hr)) return hr;
    file->GetSize(&m_fileSize);
    m_file = std::move(file);
    return hr;
}

HRESULT CPushHttpStream::OnThreadCreate() {
    TracePrint(4, "CPushHttpStream::OnThreadCreate\n");
    CAutoLock lock(&m_csPin);
    // Picks up a start time set while no thread existed, when UpdateFromSeek had nothing to
    // restart.
    m_streamTime = m_seeking->Start();
    m_timeStep = 20;
    return S_OK;
}

HRESULT CPushHttpStream::OnThreadStartPlay() {
    TracePrint(4, "CPushHttpStream::OnThreadStartPlay");
    m_firstSample = true;
    {
        std::lock_guard<std::mutex> g(m_dtcpLock);
        if (m_dtcp && m_hAke && m_hDepacketer && m_pSink) RenewDepacketer();
        // Carried bytes belong to the place read before the seek; in front of the new data they
        // would upset the decryption.
        m_carryLength = 0;
    }
    TracePrint(4, "SeekStreamTime IN %d\n", static_cast<int>(m_streamTime / 10000));
    // From 100 ns units to milliseconds: 50000000, five seconds, becomes 5000.
    smiSeekStreamTime(m_pStream->Job(), static_cast<double>(m_streamTime) * 0.0001);
    TracePrint(4, "SeekStreamTime OUT\n");
    {
        CAutoLock lock(&m_csPin);
        if (m_file) {
            HRESULT hr = m_file->Seek(m_seeking->Start());
            if (FAILED(hr)) return hr;
        }
    }
    return DeliverNewSegment(m_seeking->Start(), m_seeking->Stop(), m_seeking->Rate());
}

HRESULT CPushHttpStream::FillBuffer(IMediaSample* sample) {
    CheckPointer(sample, E_POINTER);
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    const LONG capacity = sample->GetSize();
    std::lock_guard<std::mutex> g(m_dtcpLock);
    const bool dtcp = m_dtcp;
    if (dtcp && !DtcpInForce()) return E_ACCESSDENIED;  // never pass ciphertext on
    // Bytes the depacketizer left over last time go in front of the new ones, still encrypted, to
    // be taken together.
    LONG length = m_carryLength;
    std::memcpy(p, m_carry, static_cast<size_t>(m_carryLength));
    m_carryLength = 0;
    DWORD got = 0;
    HRESULT hr =
        m_pStream->ReadData(p + length, -1, static_cast<DWORD>(capacity - kSampleCarryRoom), &got);
    TracePrint(5, "Read hr0x%x len%d\n", static_cast<unsigned>(hr), static_cast<int>(got));
    bool end = false;
    if (hr == SMI_READ_NOTHING) {
        // An empty fill is still S_OK: the loop delivers no sample and asks again, and the pause
        // keeps it from spinning.
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (hr == SMI_READ_END) {
        end = true;
    } else if (hr != SMI_READ_OK) {
        return E_FAIL;
    }
    length += static_cast<LONG>(got);
    if (dtcp && length > 0) {
        int outLength = capacity, consumed = 0;
        int r = m_pSink->dtcp_sink_depacketize(m_hDepacketer, p, length, p, &outLength, &consumed);
        if (r < 0) return r;
        if (r == DTCP_END_OF_STREAM) return kEndOfFill;
        // With 5 bytes carried and 1000 read, length is 1005; if 992 are consumed, 13 remain for
        // the front of the next sample, provided kDtcpBlock allows as many.
        int rest = length - consumed;
        if (rest > kDtcpBlock) {
            TracePrint(1, "Buffer Size not enough\n");
            return E_FAIL;  // bytes would be lost
        }
        std::memcpy(m_carry, p + consumed, static_cast<size_t>(rest));
        m_carryLength = rest;
        length = outLength;
    }
    sample->SetActualDataLength(length);
    if (length > 0) {
        if (++m_samples % 100 == 0)
            TracePrint(5, "Send data %x %d\n", static_cast<unsigned>(m_samples),
                       static_cast<int>(length));
        m_streamTime += m_timeStep;
        sample->SetSyncPoint(TRUE);
        // The mark waits for a sample that is delivered.
        if (m_firstSample) sample->SetDiscontinuity(TRUE);
        m_firstSample = false;
    }
    return end ? kEndOfFill : S_OK;
}

// Runs until a stop command, the end, a failure, or a receiver that does not take a sample. A stop
// returns S_FALSE, the end and an untaken sample S_OK, a failure its own code.
HRESULT CPushHttpStream::DoBufferProcessingLoop() {
    TracePrint(4, "DoBufferProcessingLoop IN\n");
    HRESULT hr = OnThreadStartPlay();
    Command com;
    HRESULT fill = S_OK;
    bool stopped = false;
    while (SUCCEEDED(hr) && fill == S_OK && !stopped) {
        if (CheckRequest(&com)) {
            if (com == CMD_RUN || com == CMD_PAUSE) {
                Reply(S_OK);
            } else if (com == CMD_STOP) {
                // The command is left unanswered: the base class's thread procedure takes it and
                // replies after the loop has returned.
                stopped = true;
            } else {
                Reply(static_cast<DWORD>(E_UNEXPECTED));
            }
            continue;
        }
        IMediaSample* sample = nullptr;
        // Getting no buffer is normal while the allocator is decommitted; going round again lets a
        // stop command be seen.
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        fill = FillBuffer(sample);
        if (SUCCEEDED(fill) && sample->GetActualDataLength() > 0) {
            HRESULT delivered = Deliver(sample);
            TracePrint(5, "Deliver returned %x\n", static_cast<unsigned>(delivered));
            if (delivered != S_OK) {
                sample->Release();
                return S_OK;  // flushing or stopping downstream
            }
        }
        sample->Release();
    }
    if (stopped) return S_FALSE;
    // If OnThreadStartPlay failed, the loop body never ran and fill is still S_OK, so the code is
    // moved over to be reported.
    if (FAILED(hr)) fill = hr;
    TracePrint(4, "DeliverEndOfStream hr:0x%x\n", static_cast<unsigned>(fill));
    // The end and a failure both send end of stream, so that downstream filters finish what they
    // hold; a failure also raises EC_ERRORABORT with its code.
    DeliverEndOfStream();
    if (fill == kEndOfFill) return S_OK;
    m_pFilter->NotifyEvent(EC_ERRORABORT, fill, 0);
    return fill;
}

void CPushHttpStream::UpdateFromSeek() {
    TracePrint(4, "UpdateFromSeek begin\n");
    m_seekPending = false;
    if (ThreadExists()) {
        {
            CAutoLock lock(m_pFilter->pStateLock());
            if (m_pFilter->IsActive() && !IsStopped()) {
                FILTER_STATE state = State_Stopped;
                m_pFilter->GetState(0, &state);
                if (state == State_Paused) m_seekPending = true;
            }
        }
        // The order matters: the flush frees a worker blocked in Deliver, so that it can answer
        // the stop, and ending the flush before Run lets the new samples through. Run enters the
        // processing loop again, which begins with OnThreadStartPlay.
        DeliverBeginFlush();
        Stop();
        DeliverEndFlush();
        Run();
    }
    TracePrint(4, "UpdateFromSeek end\n");
}
