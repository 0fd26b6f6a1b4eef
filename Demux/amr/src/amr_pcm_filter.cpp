/*
 * Joins a byte source to one audio output. Connecting the input settles the format, by an earlier
 * SetMode or by reading the head of the stream, then sets the byte range to read and creates the
 * output pin. While streaming, each piece goes through the input ring to the audio pin, stamped
 * from a running byte position. A seek pauses the pull thread, moves the range, the segment start
 * and that byte position together, and lets the thread go on. Stopping rewinds all of them to the
 * start of the data, and disconnecting forgets the format.
 */
#include "amr_pcm_filter.h"

#include "amr_pcm_input_pin.h"
#include "amr_pcm_output_pin.h"

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Stream, &GUID_NULL},
                                             {&GUID_NULL, &GUID_NULL}};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_VelAmrNb},
                                              {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
// The flags after each name are rendered, output, zero and many. The output is marked as possibly
// absent because it is created only once the input connects.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 2, kInputTypes},
    {u"Audio Output", FALSE, TRUE, TRUE, FALSE, &GUID_NULL, nullptr, 2, kOutputTypes},
};

constexpr HRESULT kPinNameTaken = static_cast<HRESULT>(0x8004022D);

}  // namespace

extern const AMOVIESETUP_FILTER g_SpeechdemuxSetup = {
    &CLSID_VelAmrPcmSplitter, u"Velquin AMR/LPCM Splitter", 0x600000, 2, kPins};

namespace speechdemux {

CUnknown* CAmrPcmSplitterFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) CAmrPcmSplitterFilter(pUnk, phr);
    if (!filter) *phr = E_OUTOFMEMORY;
    return filter;
}

// CCritSec is the first base class, so the filter lock is already constructed when CBaseFilter
// receives this as its lock.
CAmrPcmSplitterFilter::CAmrPcmSplitterFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME(""), pUnk, this, CLSID_VelAmrPcmSplitter, phr) {
    m_pInput = new (std::nothrow) CAmrPcmSplitterInputPin(this, this, phr);
    if (!m_pInput && phr) *phr = E_OUTOFMEMORY;
}

CAmrPcmSplitterFilter::~CAmrPcmSplitterFilter() {
    RemoveOutputPins();
    delete m_pInput;
}

STDMETHODIMP CAmrPcmSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAmrPcmSplitter) return GetInterface(static_cast<IAmrPcmSplitter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CAmrPcmSplitterFilter::GetPinCount() {
    CAutoLock lock(&m_csPins);
    return 1 + (m_pAudio ? 1 : 0);
}

// The pointer is borrowed, with no reference added. Pin 1 is null until a connection has created
// the audio pin.
CBasePin* CAmrPcmSplitterFilter::GetPin(int n) {
    CAutoLock lock(&m_csPins);
    if (n == 0) return m_pInput;
    if (n == 1) return m_pAudio;
    return nullptr;
}

// --- IAmrPcmSplitter ---

STDMETHODIMP CAmrPcmSplitterFilter::GetMode(int* mode) {
    CheckPointer(mode, E_POINTER);
    *mode = m_format.mode;
    return S_OK;
}

STDMETHODIMP CAmrPcmSplitterFilter::GetTotalLength(LONGLONG* length) {
    CheckPointer(length, E_POINTER);
    *length = m_format.total;
    return S_OK;
}

STDMETHODIMP CAmrPcmSplitterFilter::SetMode(int mode, const AmrPcmFormat* format,
                                            LONGLONG totalLength) {
    CAutoLock lock(this);
    // AMR-NB is found by recognition at connection: the mode stays unset.
    if (mode == kAmrPcmModeAmr) return S_OK;
    if (mode != kAmrPcmModeLpcm || !format) return E_INVALIDARG;
    // Filled as a local first, so a refused layout leaves the format already in force untouched.
    SpeechFormat f;
    if (!DescribeLpcm(*format, totalLength, &f)) return E_INVALIDARG;
    m_format = f;
    m_bModeGiven = true;
    return S_OK;
}

// --- Connection ---

HRESULT CAmrPcmSplitterFilter::CompleteInputConnection(IPin* pUpstream) {
    PIN_DIRECTION dir = PINDIR_INPUT;
    // A peer that is not an output pin is let through without reading anything, setting a range or
    // creating the audio pin.
    if (!pUpstream || FAILED(pUpstream->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return S_OK;
    CAmrPcmPullPin* pull = m_pInput->PullPin();
    demux::CReaderHolder* holder = pull ? pull->Holder() : nullptr;
    if (!holder) return E_FAIL;
    if (m_format.mode == kAmrPcmModeNone) {
        LONGLONG total = 0;
        BYTE head[kAmrDataStart + 1] = {};
        LONGLONG where = 0;
        LONG got = 0;
        if (FAILED(holder->Total(&total))) return E_FAIL;
        // The magic and the first frame header are read separately, and both must come back in
        // full; a stream that ends before the header fails the connection.
        if (holder->Read(0, kAmrDataStart, head, &where, &got) != S_OK || got != kAmrDataStart)
            return E_FAIL;
        if (holder->Read(kAmrDataStart, 1, head + kAmrDataStart, &where, &got) != S_OK || got != 1)
            return E_FAIL;
        SpeechFormat f;
        if (!RecognizeAmr(head, sizeof(head), total, &f)) return E_FAIL;
        m_format = f;
    }
    // Both ways to a format meet here. Reading and stamping must begin at the same byte, or the
    // first sample would not carry time zero.
    pull->SetRange(m_format.DataStart(), m_format.total);
    m_llDeliveryByte = m_format.DataStart();
    m_bPinsWanted = true;
    HRESULT hr = BuildOutputType(m_format, &m_mt);
    if (FAILED(hr)) return hr;
    if (m_State == State_Stopped) {
        hr = m_pInput->SizeRing();
        if (FAILED(hr)) return hr;
    }
    // CreateAudioPin refuses while an audio pin exists, so one left from an earlier connection has
    // to go first.
    RemoveOutputPins();
    return CreateAudioPin();
}

HRESULT CAmrPcmSplitterFilter::CreateAudioPin() {
    CAutoLock lock(&m_csPins);
    if (m_pAudio) return kPinNameTaken;
    HRESULT hr = S_OK;
    auto* pin =
        new (std::nothrow) CAmrPcmSplitterOutputPin(this, this, &m_csSeeking, &hr, u"Audio");
    if (!pin) return E_OUTOFMEMORY;
    // This is the reference m_pAudio holds later; the failure path gives it back, and
    // RemoveOutputPins releases it otherwise.
    pin->AddRef();
    if (SUCCEEDED(hr)) hr = pin->AddMediaType(&m_mt);
    if (FAILED(hr)) {
        pin->Release();
        return E_FAIL;
    }
    pin->SetStreamDuration(m_format.duration);
    m_pAudio = pin;
    IncrementPinVersion();
    return S_OK;
}

// The pointer is cleared under the pin-list lock, so GetPin stops handing the pin out, but
// disconnecting and releasing happen outside it because they call into other objects and that lock
// must stay a leaf.
void CAmrPcmSplitterFilter::RemoveOutputPins() {
    CAmrPcmSplitterOutputPin* pin = nullptr;
    {
        CAutoLock lock(&m_csPins);
        pin = m_pAudio;
        m_pAudio = nullptr;
    }
    if (!pin) return;
    IPin* peer = pin->GetConnected();
    if (peer) {
        // Disconnect affects only the pin it is called on, so both ends have to be told.
        peer->Disconnect();
        pin->Disconnect();
    }
    pin->Release();
    IncrementPinVersion();
}

void CAmrPcmSplitterFilter::InputDisconnected() {
    FreeMediaType(m_mt);
    m_mt.InitMediaType();
    m_dRate = 1.0;
    m_rtSegmentStart = 0;
    RemoveOutputPins();
    // With the mode back to none, the next connection runs recognition again unless SetMode is
    // called first.
    m_format = SpeechFormat();
    m_bModeGiven = false;
    m_bPinsWanted = false;
}

// --- State ---

STDMETHODIMP CAmrPcmSplitterFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock receive(&m_csReceive);
    CAutoLock lock(this);
    return CBaseFilter::Run(tStart);
}

STDMETHODIMP CAmrPcmSplitterFilter::Pause() {
    CAutoLock receive(&m_csReceive);
    CAutoLock lock(this);
    if (m_State == State_Paused) return S_OK;
    if (!m_pInput->IsConnected()) {
        m_State = State_Paused;
        return S_FALSE;
    }
    if (m_State == State_Stopped) {
        // The output has to be ready before the input becomes active: activating the input starts
        // the pull thread, whose first piece goes straight to the output's queue.
        if (m_pAudio && m_pAudio->IsConnected()) {
            HRESULT hr = m_pAudio->Active();
            if (FAILED(hr)) return hr;
        }
        // Stop and SeekTo leave or set this flag; while it is set, the pull thread would only keep
        // retrying its first read.
        if (m_pInput->PullPin() && m_pInput->PullPin()->Holder())
            m_pInput->PullPin()->Holder()->SetStop(false);
        m_State = State_Paused;  // the pull thread's first Receive checks it
        HRESULT hr = m_pInput->Active();
        if (FAILED(hr)) return hr;
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CAmrPcmSplitterFilter::Stop() {
    CAutoLock receive(&m_csReceive);
    if (!m_pInput->IsConnected()) {
        CAutoLock lock(this);
        m_State = State_Stopped;
        return S_FALSE;
    }
    if (m_State != State_Stopped) {
        // Not under the filter lock: the pull thread's Receive takes it.
        CAmrPcmPullPin* pull = m_pInput->PullPin();
        // The order is reader, pull thread, output. A stopped reader sends ReadPiece back to its
        // command check, and the output's queue is torn down after the thread feeding it.
        if (pull && pull->Holder()) pull->Holder()->SetStop(true);
        m_pInput->Inactive();
        if (m_pAudio && m_pAudio->IsConnected()) m_pAudio->Inactive();
    }
    CAutoLock lock(this);
    m_State = State_Stopped;
    m_tStart = 0;
    // SetRange also clears the mark of an ended read, so a stream played to its end can be pulled
    // again.
    if (CAmrPcmPullPin* pull = m_pInput->PullPin())
        pull->SetRange(m_format.DataStart(), m_format.total);
    if (m_pInput->Ring()) m_pInput->Ring()->Flush();
    m_rtSegmentStart = 0;
    // The next run stamps from the start again.
    m_llDeliveryByte = m_format.DataStart();
    m_llSeekStartByte = m_format.DataStart();
    return S_OK;
}

// --- Streaming (pull thread) ---

HRESULT CAmrPcmSplitterFilter::InputReceive(IMediaSample* pSample) {
    demux::CSequentialAllocator* ring = m_pInput->Ring();
    if (!ring) return E_UNEXPECTED;
    HRESULT hr = ring->AddFilled(pSample, pSample->GetActualDataLength(), false);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    LONG length = 0;
    ring->GetData(&data, &length);
    // The stamp belongs to the first byte of the piece and is relative to the segment start. With
    // 32-byte AMR frames (12800 bit/s) a full 9600-byte piece lasts 6 s, so after a seek to 60 s
    // the pieces are stamped 0 s, 6 s, 12 s.
    REFERENCE_TIME t = m_format.TimeOfByte(m_llDeliveryByte);
    if (m_rtSegmentStart != 0) t -= m_rtSegmentStart;
    hr = m_pAudio ? m_pAudio->DeliverBytes(data, length, t) : S_OK;
    // Position and ring advance by the same length even when delivery failed or there is no audio
    // pin, so the two stay in step.
    m_llDeliveryByte += length;
    ring->Consume(length);
    return hr;
}

HRESULT CAmrPcmSplitterFilter::InputEndOfStream() {
    if (m_pInput->Ring()) m_pInput->Ring()->Flush();
    if (m_pAudio && m_pAudio->IsConnected()) m_pAudio->DeliverEndOfStream();
    return S_OK;
}

HRESULT CAmrPcmSplitterFilter::InputBeginFlush() {
    if (m_pAudio && m_pAudio->IsConnected()) m_pAudio->DeliverBeginFlush();
    return S_OK;
}

HRESULT CAmrPcmSplitterFilter::InputEndFlush() {
    ReleaseOutputWaiters();
    if (m_pAudio && m_pAudio->IsConnected()) m_pAudio->DeliverEndFlush();
    if (m_pInput->Ring()) m_pInput->Ring()->Flush();
    // SeekTo stores this byte before it pauses the thread, so the first piece after the flush is
    // stamped from the new position and not from where the old reading stopped.
    m_llDeliveryByte = m_llSeekStartByte.load();
    return S_OK;
}

void CAmrPcmSplitterFilter::ReleaseOutputWaiters() {
    if (m_pAudio) m_pAudio->ReleaseWaiters();
}

// --- Seeking (seeking lock held) ---

HRESULT CAmrPcmSplitterFilter::SeekTo(REFERENCE_TIME t) {
    CAmrPcmPullPin* pull = m_pInput ? m_pInput->PullPin() : nullptr;
    demux::CReaderHolder* holder = pull ? pull->Holder() : nullptr;
    if (!holder) return E_POINTER;
    if (m_format.mode == kAmrPcmModeNone) return S_FALSE;
    // The time is rounded down to a whole frame and turned back into a time, so the segment starts
    // exactly where the bytes do. With 32-byte frames, 1.01 s gives 1616 bytes, cut to 1600, and a
    // start of 1.00 s.
    const LONGLONG startByte = m_format.ByteOfTime(t);
    const REFERENCE_TIME start = m_format.TimeOfByte(startByte);
    m_llSeekStartByte = startByte;
    holder->SetStop(true);
    pull->PauseForSeek();  // its end flush moves the delivery byte
    pull->SetRange(startByte, m_format.total);
    m_rtSegmentStart = start;
    // Stopped or paused before the first pull: no flush came.
    m_llDeliveryByte = startByte;
    if (m_pAudio) m_pAudio->SetSeekStart(start);
    // The reader is released after the range, the segment start and the delivery byte agree, since
    // the pull thread reads them without taking the seeking lock.
    holder->SetStop(false);
    return pull->ResumeAfterSeek();
}

}  // namespace speechdemux
