/*
 * Takes audio samples from the input pin, holds them until the filter runs and the sink has room,
 * then scales a copy, appends it to the WAV writer and queues its duration on the clock. The
 * upstream thread enters through Receive, EndOfStream and the flush calls, while Stop, Pause and
 * Run change the state from outside. Both sides meet in flags guarded by m_stateLock, and a notify
 * on m_stateChanged makes a waiting Receive, EndOfStream or GetState test them again. The first
 * sample after a stop, pause or flush anchors the clock before its audio is queued.
 */
#include "audio_renderer.h"

#include <vector>

#include "settings.h"
#include "volume.h"

namespace {
// REFERENCE_TIME counts 100 ns units, so this is 2,000,000 units or 200 ms.
constexpr REFERENCE_TIME kSinkBuffer = 200 * 10000;  // audio the null sink takes ahead of time

// Null unless the block is big enough for a WAVEFORMATEX. The result points into mt and lasts only
// as long as its format block.
const WAVEFORMATEX* Format(const CMediaType& mt) {
    return mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX)
               ? reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)
               : nullptr;
}
}  // namespace

// ---- input pin

CAudioInputPin::CAudioInputPin(CAudioRenderer* pRenderer, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(NAME("audio input"), pRenderer, pLock, phr, u"Audio Input pin (rendered)"),
      m_pRenderer(pRenderer) {}

HRESULT CAudioInputPin::CheckMediaType(const CMediaType* pmt) {
    const WAVEFORMATEX* wf = Format(*pmt);
    // Render divides by nAvgBytesPerSec, so a zero must be refused here.
    if (pmt->majortype != MEDIATYPE_Audio || !wf || wf->nChannels == 0 || wf->nSamplesPerSec == 0 ||
        wf->nBlockAlign == 0 || wf->nAvgBytesPerSec == 0)
        return S_FALSE;
    // Leaves 8, 16, 24 and 32 bits. Zero needs its own test because 0 % 8 is also 0.
    if (pmt->subtype == MEDIASUBTYPE_PCM)
        return wf->wBitsPerSample % 8 == 0 && wf->wBitsPerSample && wf->wBitsPerSample <= 32
                   ? S_OK
                   : S_FALSE;
    if (pmt->subtype == MEDIASUBTYPE_IEEE_FLOAT)
        return wf->wBitsPerSample == 32 || wf->wBitsPerSample == 64 ? S_OK : S_FALSE;
    return S_FALSE;
}

STDMETHODIMP CAudioInputPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // S_FALSE (a flush is on) goes back upstream as it is, and the sample is not rendered.
    if (hr != S_OK) return hr;
    return m_pRenderer->Render(pSample);
}

STDMETHODIMP CAudioInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    m_pRenderer->OnEndOfStream();
    return S_OK;
}

STDMETHODIMP CAudioInputPin::BeginFlush() {
    // The pin starts refusing samples before the renderer lets a blocked one go, so no new sample
    // can take its place.
    CBaseInputPin::BeginFlush();
    m_pRenderer->Flush(true);
    return S_OK;
}

STDMETHODIMP CAudioInputPin::EndFlush() {
    // The reverse order of BeginFlush: the renderer's flags are reset before the pin accepts
    // samples again.
    m_pRenderer->Flush(false);
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CAudioInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    return CBasePin::NewSegment(tStart, tStop, dRate);
}

// ---- renderer

CAudioRenderer::CAudioRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("Audio Renderer"), pUnk, &m_lock, CLSID_DSoundRender, phr) {
    // The pin comes first because the seeking object below is given a pointer to it.
    m_pInput = std::make_unique<CAudioInputPin>(this, &m_lock, phr);
    m_pClock = std::make_unique<CAudioClock>(GetOwner(), phr);
    m_pPosition = std::make_unique<CRendererPosPassThru>(NAME("audio seeking"), GetOwner(), phr,
                                                         m_pInput.get());
    m_bRealTime = StandInSetting("RAVO_AUDIO_CLOCKLESS") != "1";
}

// The seeking object is released before the pin it was given.
CAudioRenderer::~CAudioRenderer() {
    m_wav.Close();
    m_pPosition.reset();
    m_pClock.reset();
    m_pInput.reset();
}

CUnknown* CAudioRenderer::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new (std::nothrow) CAudioRenderer(pUnk, phr);
}

STDMETHODIMP CAudioRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    // The clock and the seeking object share this filter's owner. Their non-delegating query is
    // called because the delegating one would come back here and recurse.
    if (riid == IID_IReferenceClock) return m_pClock->NonDelegatingQueryInterface(riid, ppv);
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition)
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CAudioRenderer::Stop() {
    HRESULT hr = CBaseFilter::Stop();
    {
        // The new state lets a blocked Receive go.
        std::lock_guard<std::mutex> lock(m_stateLock);
        // The base class changed m_State without m_stateLock. Taking the lock before the notify
        // keeps a waiter from testing the old state and then sleeping through the wake-up.
        m_bHaveData = m_bEndOfStream = m_bCompleted = m_bAnchored = false;
        if (m_wav.IsOpen()) m_wav.Update();
    }
    m_stateChanged.notify_all();
    m_pClock->SetMode(CAudioClock::Mode::kFreeRunning);
    return hr;
}

STDMETHODIMP CAudioRenderer::Pause() {
    CAutoLock lock(&m_lock);
    // Stop leaves the writer open, so a later run goes on with the same file instead of opening it
    // again.
    if (m_State == State_Stopped && m_pInput->IsConnected() && !m_wav.IsOpen()) {
        const std::string path = StandInSetting("RAVO_AUDIO_WAV");
        const CMediaType& mt = m_pInput->CurrentMediaType();
        if (!path.empty()) m_wav.Open(path, mt.pbFormat, mt.cbFormat);
    }
    m_pClock->SetMode(CAudioClock::Mode::kStanding);
    HRESULT hr = CBaseFilter::Pause();
    {
        std::lock_guard<std::mutex> state(m_stateLock);
        // The next Run brings a new start time, so the sample held over the pause must anchor the
        // clock again.
        m_bAnchored = false;
        if (!m_pInput->IsConnected()) m_bEndOfStream = true;  // nothing will come
    }
    m_stateChanged.notify_all();
    return hr;
}

STDMETHODIMP CAudioRenderer::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(&m_lock);
    HRESULT hr = CBaseFilter::Run(tStart);
    std::lock_guard<std::mutex> state(m_stateLock);
    // An end of stream that came while paused, or whose wait a pause cut short, is completed here.
    // No more audio will drive the clock then, so it runs free.
    m_pClock->SetMode(m_bEndOfStream ? CAudioClock::Mode::kFreeRunning : CAudioClock::Mode::kAudio,
                      m_bRealTime);
    if (m_bEndOfStream) Complete();
    m_stateChanged.notify_all();
    return hr;
}

STDMETHODIMP CAudioRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    std::unique_lock<std::mutex> lock(m_stateLock);
    *State = m_State;
    if (m_State != State_Paused) return S_OK;
    // A flush counts as ready, since the data waited for is being thrown away. A time-out of 0
    // just polls.
    const bool ready = m_stateChanged.wait_for(lock, std::chrono::milliseconds(dwMSecs), [this] {
        return m_bHaveData || m_bEndOfStream || m_bFlushing || m_State != State_Paused;
    });
    return ready ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

// Called with m_stateLock held. The waits release it, so the flags may have changed on return.
bool CAudioRenderer::WaitToRender(std::unique_lock<std::mutex>& lock) {
    auto interrupted = [this] { return m_bFlushing || m_State == State_Stopped; };
    m_stateChanged.wait(lock, [&] { return interrupted() || m_State == State_Running; });
    if (interrupted()) return false;
    if (m_bRealTime) {
        while (!interrupted()) {
            const REFERENCE_TIME lead = m_pClock->Lead();
            if (lead <= kSinkBuffer) break;
            // Divides by 10 to get microseconds: a lead of 2,500,000 is 500,000 over the buffer,
            // which gives a wait of 50 ms. A stop or flush notifies and ends it early.
            m_stateChanged.wait_for(lock, std::chrono::microseconds((lead - kSinkBuffer) / 10));
        }
    }
    return !interrupted();
}

HRESULT CAudioRenderer::Render(IMediaSample* pSample) {
    // The pin checked a type the sample carries; from here on the audio is in it.
    AM_MEDIA_TYPE* pNewType = nullptr;
    const bool typeChanged = pSample->GetMediaType(&pNewType) == S_OK && pNewType;
    if (typeChanged) {
        // Taken before m_stateLock, as the lock order demands, and dropped before the wait below,
        // or Stop and Pause could not get in to end that wait.
        CAutoLock lock(&m_lock);
        m_pInput->SetMediaType(static_cast<const CMediaType*>(pNewType));
    }
    if (pNewType) DeleteMediaType(pNewType);
    const CMediaType& mt = m_pInput->CurrentMediaType();
    const WAVEFORMATEX* wf = Format(mt);
    if (!wf) return E_UNEXPECTED;
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const LONG size = pSample->GetActualDataLength();
    std::unique_lock<std::mutex> lock(m_stateLock);
    if (typeChanged) m_wav.SetFormat(mt.pbFormat, mt.cbFormat);
    // Set before waiting: a paused GetState is ready once a sample has arrived, though that sample
    // is rendered only after Run.
    m_bHaveData = true;
    m_stateChanged.notify_all();
    if (!WaitToRender(lock)) return S_FALSE;
    if (!m_bAnchored) {
        REFERENCE_TIME start = 0, stop = 0;
        // A sample without a time stamp counts as the start of the stream. With m_tStart
        // 50,000,000 and a start of 1,000,000 the anchor is 51,000,000.
        const REFERENCE_TIME streamStart = SUCCEEDED(pSample->GetTime(&start, &stop)) ? start : 0;
        m_pClock->Anchor(m_tStart + streamStart);
        m_bAnchored = true;
    }
    if (size > 0 && data) {
        // Volume and balance are applied to a copy, so the upstream buffer keeps its contents.
        std::vector<BYTE> copy(data, data + size);
        ApplyVolume(copy.data(), copy.size(), wf->nChannels, wf->wBitsPerSample,
                    mt.subtype == MEDIASUBTYPE_IEEE_FLOAT, m_lVolume, m_lBalance);
        m_wav.Append(copy.data(), copy.size());
        // Multiplies first, in 64 bits, to keep the precision: 19,200 bytes at 192,000 bytes per
        // second give 1,000,000 units, or 100 ms.
        m_pClock->Queue(static_cast<REFERENCE_TIME>(size) * UNITS / wf->nAvgBytesPerSec);
    }
    return S_OK;
}

void CAudioRenderer::OnEndOfStream() {
    std::unique_lock<std::mutex> lock(m_stateLock);
    m_bEndOfStream = true;
    m_stateChanged.notify_all();
    if (m_State != State_Running) return;  // sent at Run
    // The last audio plays out before the stream is complete.
    while (!m_bFlushing && m_State == State_Running) {
        const REFERENCE_TIME lead = m_pClock->Lead();
        if (lead <= 0) break;
        // The extra millisecond keeps a lead under 10 units, which divides to 0, from turning the
        // loop into a busy one.
        m_stateChanged.wait_for(lock, std::chrono::microseconds(lead / 10 + 1000));
    }
    if (!m_bFlushing && m_State == State_Running) Complete();
}

// Reached from OnEndOfStream and Run. The flag holds EC_COMPLETE to one per stream until Stop or
// the end of a flush clears it.
void CAudioRenderer::Complete() {
    if (m_bCompleted) return;
    m_bCompleted = true;
    if (m_wav.IsOpen()) m_wav.Update();
    m_pClock->SetMode(CAudioClock::Mode::kFreeRunning);
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

void CAudioRenderer::Flush(bool begin) {
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_bFlushing = begin;
        // Cleared at the end of the flush, so that a Receive still on its way out cannot leave a
        // flag set for the next stream.
        if (!begin) {
            m_bHaveData = m_bEndOfStream = m_bCompleted = m_bAnchored = false;
        }
    }
    if (begin) m_pClock->DropQueued();
    m_stateChanged.notify_all();
}

STDMETHODIMP CAudioRenderer::put_Volume(LONG lVolume) {
    if (lVolume < -10000 || lVolume > 0) return E_INVALIDARG;
    // Render reads the value under the same lock, so a change applies from the next sample
    // rendered; audio already queued keeps its old level.
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_lVolume = lVolume;
    return S_OK;
}

STDMETHODIMP CAudioRenderer::get_Volume(LONG* plVolume) {
    CheckPointer(plVolume, E_POINTER);
    std::lock_guard<std::mutex> lock(m_stateLock);
    *plVolume = m_lVolume;
    return S_OK;
}

STDMETHODIMP CAudioRenderer::put_Balance(LONG lBalance) {
    if (lBalance < -10000 || lBalance > 10000) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_lBalance = lBalance;
    return S_OK;
}

STDMETHODIMP CAudioRenderer::get_Balance(LONG* plBalance) {
    CheckPointer(plBalance, E_POINTER);
    std::lock_guard<std::mutex> lock(m_stateLock);
    *plBalance = m_lBalance;
    return S_OK;
}
