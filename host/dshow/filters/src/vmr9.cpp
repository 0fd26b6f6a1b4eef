/*
 * Implements a DirectShow video renderer that mixes one video stream with up to three ARGB32
 * overlay streams and an optional static bitmap into a picture kept in memory. A video sample
 * arrives in its pin's Receive, waits in RenderVideo for its presentation time and is then kept as
 * raw bytes with its type. From those bytes Compose builds m_result, through the application's
 * compositor and Direct3D surfaces when one is set, and otherwise in software. RepaintVideo and
 * GetCurrentImage read that result. The streaming, control and application threads share this
 * state under m_stateLock, and changes that can end a wait are announced through m_stateChanged.
 * Where both locks are taken here, m_lock comes before m_stateLock.
 */
#include "vmr9.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "out_param.h"
#include "settings.h"
#include "ui/gdi.h"

namespace {

// A frame later than this behind its time is dropped.
constexpr REFERENCE_TIME kLateLimit = 30 * 10000;

// Indexed by stream number: entry 0 names the video pin, the others the overlay pins.
const WCHAR* const kPinNames[CVmr9::kStreams] = {u"VMR Input0", u"VMR Input1", u"VMR Input2",
                                                 u"VMR Input3"};

}  // namespace

// ---- input pins

CVmrInputPin::CVmrInputPin(CVmr9* pVmr, CCritSec* pLock, HRESULT* phr, int stream, LPCWSTR name)
    : CBaseInputPin(NAME("VMR input"), pVmr, pLock, phr, name), m_pVmr(pVmr), m_stream(stream) {}

// The pin adds its per-stream control interfaces here and leaves the rest to the base class.
STDMETHODIMP CVmrInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IVMRVideoStreamControl9)
        return GetInterface(static_cast<IVMRVideoStreamControl9*>(this), ppv);
    if (riid == IID_IMixerPinConfig) return GetInterface(static_cast<IMixerPinConfig*>(this), ppv);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// S_FALSE refuses a type. VideoTypeSize has to find a picture size in it first, whichever stream
// the pin serves.
HRESULT CVmrInputPin::CheckMediaType(const CMediaType* pmt) {
    LONG w = 0, h = 0;
    if (!VideoTypeSize(*pmt, &w, &h)) return S_FALSE;
    // The overlays' pins take ARGB32 only.
    return m_stream == 0 || pmt->subtype == MEDIASUBTYPE_ARGB32 ? S_OK : S_FALSE;
}

// The pin proposes no types of its own, so a connection has to settle on one that the upstream pin
// offers.
HRESULT CVmrInputPin::GetMediaType(int iPosition, CMediaType*) {
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// Runs at connection and again from Receive when the format changes in mid-stream. Only the video
// stream sets the frame duration; a format block of another kind leaves it 0, which
// get_AvgFrameRate reports as a rate of 0.
HRESULT CVmrInputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (SUCCEEDED(hr) && m_stream == 0) {
        REFERENCE_TIME avg = 0;
        if (pmt->formattype == FORMAT_VideoInfo)
            avg = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)->AvgTimePerFrame;
        else if (pmt->formattype == FORMAT_VideoInfo2)
            avg = reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->pbFormat)->AvgTimePerFrame;
        std::lock_guard<std::mutex> lock(m_pVmr->m_stateLock);
        m_pVmr->m_avgTimePerFrame = avg;
    }
    return hr;
}

// The base class refuses samples while the pin is flushing or stopped, and that result goes
// straight back upstream. A video sample then blocks the delivering thread until it has been shown
// or given up, while an overlay is stored without waiting for the clock.
STDMETHODIMP CVmrInputPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    // A sample with a new type (a decoder's new picture size) is read with it.
    AM_MEDIA_TYPE* type = nullptr;
    // The sample hands over an allocated copy of the type only when the format has changed.
    // CMediaType makes its own copy, so the allocated one is freed at once.
    if (pSample->GetMediaType(&type) == S_OK && type) {
        CMediaType mt(*type);
        DeleteMediaType(type);
        // This has to come before rendering, because RenderVideo and TakeOverlay decode with the
        // pin's current type.
        SetMediaType(&mt);
    }
    return m_stream == 0 ? m_pVmr->RenderVideo(pSample) : m_pVmr->TakeOverlay(m_stream, pSample);
}

// In the paused state the end is only remembered, and Run reports the completion later. The
// notification lets a GetState that is waiting for a first frame return, since none may follow.
STDMETHODIMP CVmrInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    if (m_stream != 0) return S_OK;  // the video stream ends the presentation
    std::lock_guard<std::mutex> lock(m_pVmr->m_stateLock);
    m_pVmr->m_bEndOfStream = true;
    if (m_pVmr->m_State == State_Running) m_pVmr->Complete();
    m_pVmr->m_stateChanged.notify_all();
    return S_OK;
}

// The base class first makes the pin refuse new samples. The filter's own flag then wakes a
// Receive blocked in WaitForPresentation or held in RenderVideo; without it the delivering thread
// would stay stuck and the flush could not finish.
STDMETHODIMP CVmrInputPin::BeginFlush() {
    CBaseInputPin::BeginFlush();
    if (m_stream == 0) {
        std::lock_guard<std::mutex> lock(m_pVmr->m_stateLock);
        m_pVmr->m_bFlushing = true;
        m_pVmr->m_stateChanged.notify_all();
    }
    return S_OK;
}

STDMETHODIMP CVmrInputPin::EndFlush() {
    if (m_stream == 0) {
        std::lock_guard<std::mutex> lock(m_pVmr->m_stateLock);
        m_pVmr->m_bFlushing = false;
        // Clearing these before the base class accepts samples again makes the stream start
        // afresh: the first frame after a seek in pause is shown at once, and a new end of stream
        // can send its own completion event.
        m_pVmr->m_bShownSincePause = m_pVmr->m_bEndOfStream = m_pVmr->m_bCompleted = false;
    }
    return CBaseInputPin::EndFlush();
}

// Invalidate is called with the lock held, as it needs, so that an overlay switched on or off
// changes the composed picture without waiting for a new sample.
STDMETHODIMP CVmrInputPin::SetStreamActiveState(BOOL fActive) {
    std::lock_guard<std::mutex> lock(m_pVmr->m_stateLock);
    m_pVmr->m_overlays[m_stream].active = fActive != FALSE;
    m_pVmr->Invalidate();
    return S_OK;
}

STDMETHODIMP CVmrInputPin::GetStreamActiveState(BOOL* lpfActive) {
    std::lock_guard<std::mutex> lock(m_pVmr->m_stateLock);
    return Out<BOOL>(lpfActive, m_pVmr->m_overlays[m_stream].active);
}

STDMETHODIMP CVmrInputPin::SetRelativePosition(DWORD dwLeft, DWORD dwTop, DWORD dwRight,
                                               DWORD dwBottom) {
    // Edges are in ten-thousandths of the output size. The values 5000, 0, 10000, 5000 mean the
    // top right quarter, which on a 640x480 output covers x 320 to 640 and y 0 to 240. Equal edges
    // are accepted and give an empty rectangle. Being unsigned, a negative number passed by the
    // caller fails the upper limit.
    if (dwLeft > 10000 || dwTop > 10000 || dwRight > 10000 || dwBottom > 10000 ||
        dwLeft > dwRight || dwTop > dwBottom)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_pVmr->m_stateLock);
    DWORD* rel = m_pVmr->m_overlays[m_stream].rel;
    rel[0] = dwLeft;
    rel[1] = dwTop;
    rel[2] = dwRight;
    rel[3] = dwBottom;
    return S_OK;
}

STDMETHODIMP CVmrInputPin::GetRelativePosition(DWORD* pdwLeft, DWORD* pdwTop, DWORD* pdwRight,
                                               DWORD* pdwBottom) {
    // All four pointers are required, and nothing is written if one is missing.
    if (!pdwLeft || !pdwTop || !pdwRight || !pdwBottom) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_pVmr->m_stateLock);
    const DWORD* rel = m_pVmr->m_overlays[m_stream].rel;
    *pdwLeft = rel[0];
    *pdwTop = rel[1];
    *pdwRight = rel[2];
    *pdwBottom = rel[3];
    return S_OK;
}

STDMETHODIMP CVmrInputPin::SetZOrder(DWORD dwZOrder) {
    std::lock_guard<std::mutex> lock(m_pVmr->m_stateLock);
    m_pVmr->m_overlays[m_stream].zorder = dwZOrder;
    return S_OK;
}

STDMETHODIMP CVmrInputPin::GetZOrder(DWORD* pdwZOrder) {
    std::lock_guard<std::mutex> lock(m_pVmr->m_stateLock);
    return Out<DWORD>(pdwZOrder, m_pVmr->m_overlays[m_stream].zorder);
}

STDMETHODIMP CVmrInputPin::SetBlendingParameter(DWORD dwBlendingParameter) {
    // The range is 0 to 255 and composition divides by 255, so 255 is opaque and 51 gives an alpha
    // of 0.2.
    if (dwBlendingParameter > 255) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_pVmr->m_stateLock);
    m_pVmr->m_overlays[m_stream].blend = dwBlendingParameter;
    return S_OK;
}

STDMETHODIMP CVmrInputPin::GetBlendingParameter(DWORD* pdwBlendingParameter) {
    std::lock_guard<std::mutex> lock(m_pVmr->m_stateLock);
    return Out<DWORD>(pdwBlendingParameter, m_pVmr->m_overlays[m_stream].blend);
}

STDMETHODIMP CVmrInputPin::GetAspectRatioMode(DWORD* p) { return Out<DWORD>(p, 0); }
STDMETHODIMP CVmrInputPin::GetStreamTransparent(BOOL* p) { return Out<BOOL>(p, FALSE); }

// ---- filter

CVmr9::CVmr9(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("Video Mixing Renderer 9"), pUnk, &m_lock, CLSID_VideoMixingRenderer9, phr) {
    // The pins share the filter's m_lock, so connection and state changes are serialised across
    // all of them.
    for (int i = 0; i < kStreams; ++i)
        m_pins[i] = std::make_unique<CVmrInputPin>(this, &m_lock, phr, i, kPinNames[i]);
    // Created after the pins because it passes seeking requests upstream through pin 0. It gets
    // the filter's owner as its outer object, so that reference counts and interface queries go to
    // the filter.
    m_pPosition = std::make_unique<CRendererPosPassThru>(NAME("video seeking"), GetOwner(), phr,
                                                         m_pins[0].get());
    // The setting names a file to append to. Without it m_log stays null and RenderVideo skips the
    // cost of the MD5.
    const std::string log = StandInSetting("RAVO_VMR_FRAMELOG");
    if (!log.empty()) m_log = std::fopen(log.c_str(), "a");
}

// The order matters: the seeking object refers to pin 0 and goes first, the compositor must let go
// of the device while it still exists, and surfaces go before the device and the device before
// Direct3D.
CVmr9::~CVmr9() {
    m_pPosition.reset();
    for (auto& pin : m_pins) pin.reset();
    if (m_pCompositor) {
        if (m_pDevice) m_pCompositor->TermCompositionDevice(m_pDevice);
        m_pCompositor->Release();
    }
    if (m_pTarget) m_pTarget->Release();
    for (IDirect3DSurface9* surface : m_pStreamSurfaces)
        if (surface) surface->Release();
    if (m_pDevice) m_pDevice->Release();
    if (m_pD3D) m_pD3D->Release();
    if (m_bitmap.pDDS) m_bitmap.pDDS->Release();
    if (m_log) std::fclose(m_log);
}

CUnknown* CVmr9::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    // A failed allocation gives null; errors during construction come back through phr.
    return new (std::nothrow) CVmr9(pUnk, phr);
}

// An index outside the range gives null, not an error code.
CBasePin* CVmr9::GetPin(int n) { return n >= 0 && n < kStreams ? m_pins[n].get() : nullptr; }

STDMETHODIMP CVmr9::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IVMRFilterConfig9)
        return GetInterface(static_cast<IVMRFilterConfig9*>(this), ppv);
    if (riid == IID_IVMRWindowlessControl9)
        return GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
    if (riid == IID_IVMRMixerBitmap9)
        return GetInterface(static_cast<IVMRMixerBitmap9*>(this), ppv);
    if (riid == IID_IBasicVideo) return GetInterface(static_cast<IBasicVideo*>(this), ppv);
    if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
    if (riid == IID_IQualProp) return GetInterface(static_cast<IQualProp*>(this), ppv);
    // Seeking is answered by the helper object, whose owner is this filter, so the caller still
    // sees one COM object.
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition)
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The base class changes m_State before m_stateLock is taken. A waiting thread tests its condition
// under that lock, so taking it before notifying ensures that the thread either sees the new state
// or is already waiting and gets woken.
STDMETHODIMP CVmr9::Stop() {
    HRESULT hr = CBaseFilter::Stop();
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_bShownSincePause = m_bEndOfStream = m_bCompleted = m_bStepDone = false;
    m_stepRemaining = 0;
    m_stateChanged.notify_all();
    return hr;
}

STDMETHODIMP CVmr9::Pause() {
    CAutoLock lock(&m_lock);
    const bool fromRunning = m_State == State_Running;
    HRESULT hr = CBaseFilter::Pause();
    std::lock_guard<std::mutex> state(m_stateLock);
    // Coming from Stopped, the next frame has to be shown before the pause counts as complete.
    // Coming from Running, a frame already shown still counts, so GetState need not wait for
    // another.
    if (!fromRunning) m_bShownSincePause = false;
    m_bStepDone = false;
    // Without a connected video pin no frame can come. Treating the stream as ended lets GetState
    // finish and Run send the completion event.
    if (!m_pins[0]->IsConnected()) m_bEndOfStream = true;
    m_stateChanged.notify_all();
    return hr;
}

// The base class stores tStart in m_tStart, from which WaitForPresentation computes due times, so
// it runs before the waiting threads are woken.
STDMETHODIMP CVmr9::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(&m_lock);
    HRESULT hr = CBaseFilter::Run(tStart);
    std::lock_guard<std::mutex> state(m_stateLock);
    // The stream may have ended while paused, when EndOfStream could only set the flag.
    if (m_bEndOfStream) Complete();
    m_stateChanged.notify_all();
    return hr;
}

// Stopped and Running are reported at once. In Paused the call waits up to dwMSecs for the first
// frame, the end of the stream, a flush or a state change, and otherwise returns
// VFW_S_STATE_INTERMEDIATE. An infinite timeout, 0xFFFFFFFF, becomes a wait of about 49.7 days.
STDMETHODIMP CVmr9::GetState(DWORD dwMSecs, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    std::unique_lock<std::mutex> lock(m_stateLock);
    *State = m_State;
    if (m_State != State_Paused) return S_OK;
    const bool ready = m_stateChanged.wait_for(lock, std::chrono::milliseconds(dwMSecs), [this] {
        return m_bShownSincePause || m_bEndOfStream || m_bFlushing || m_State != State_Paused;
    });
    return ready ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

// Called with m_stateLock held. The flag limits the event to one per playback, because both
// EndOfStream and Run can get here; Stop and EndFlush rearm it.
void CVmr9::Complete() {
    if (m_bCompleted) return;
    m_bCompleted = true;
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

// Decides the fate of one video frame. S_OK means show it now, S_FALSE means it is too late and is
// dropped, and VFW_E_WRONG_STATE means that a flush or stop ended the wait. The caller holds the
// lock, and the waits release it so that control calls can get in.
HRESULT CVmr9::WaitForPresentation(std::unique_lock<std::mutex>& lock, IMediaSample* pSample) {
    auto interrupted = [this] { return m_bFlushing || m_State == State_Stopped; };
    // A finished step holds every frame until the graph pauses or stops.
    m_stateChanged.wait(lock, [&] { return interrupted() || !m_bStepDone; });
    if (interrupted()) return VFW_E_WRONG_STATE;
    if (m_State == State_Paused && !m_bShownSincePause)
        return S_OK;  // the first frame shows at Pause
    // Later frames stay here through the pause and go on when the graph runs.
    m_stateChanged.wait(lock, [&] { return interrupted() || m_State == State_Running; });
    if (interrupted()) return VFW_E_WRONG_STATE;
    if (m_stepRemaining > 0) return S_OK;  // stepping shows frames as they come
    REFERENCE_TIME start = 0, stop = 0;
    // Reset so that a frame without a time is not logged with the lateness of the one before.
    m_late = 0;
    if (!m_pClock || FAILED(pSample->GetTime(&start, &stop))) return S_OK;
    // Sample times count from the start of the stream, and m_tStart is the clock time of that
    // start. With m_tStart at 50000000 and a sample start of 400000, the frame is due at 50400000,
    // which is 40 ms into the stream.
    const REFERENCE_TIME due = m_tStart + start;
    for (;;) {
        REFERENCE_TIME now = 0;
        m_pClock->GetTime(&now);
        if (now >= due) {
            m_late = now - due;
            // The limit is 300000 units of 100 ns, or 30 ms. A frame 250000 late is still shown,
            // one 400000 late is dropped.
            return m_late > kLateLimit ? S_FALSE : S_OK;
        }
        // Waits last at most 100000 units, or 10 ms, before the graph's clock is read again,
        // because that clock need not advance at the rate of the timer behind wait_for.
        const REFERENCE_TIME wait = std::min<REFERENCE_TIME>(due - now, 10 * 10000);
        // Dividing by 10 turns 100 ns units into microseconds. The extra one keeps a remainder
        // below 10 units from becoming a zero wait that would spin.
        m_stateChanged.wait_for(lock, std::chrono::microseconds(wait / 10 + 1));
        // A pause during the wait lets the frame through at once; RenderVideo then shows it and
        // holds it.
        if (interrupted() || m_State != State_Running)
            return interrupted() ? VFW_E_WRONG_STATE : S_OK;
    }
}

// Runs on the delivering thread and takes one video sample from check to display. The first
// decode, made before the lock is taken, only tests the sample and computes the MD5 when needed;
// the picture itself is converted later from the stored bytes.
HRESULT CVmr9::RenderVideo(IMediaSample* pSample) {
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const LONG size = pSample->GetActualDataLength();
    const CMediaType& mt = m_pins[0]->CurrentMediaType();
    std::string md5;
    // A short sample is not shown; the MD5 only when there is a log.
    if (!DecodeVideoSample(mt, data, size, nullptr, m_log ? &md5 : nullptr)) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
    std::unique_lock<std::mutex> lock(m_stateLock);
    const HRESULT wait = WaitForPresentation(lock, pSample);
    // S_FALSE tells the upstream filter to stop delivering, which is right after a flush or stop.
    // A late frame below returns S_OK instead, so that the stream goes on.
    if (FAILED(wait)) return S_FALSE;
    if (wait == S_FALSE) {
        ++m_dropped;
        return S_OK;
    }
    // Taken before the frame is shown. A frame shown in the paused state does not count towards a
    // step.
    const bool stepFrame = m_stepRemaining > 0 && m_State == State_Running;
    try {
        // The bytes are copied because the upstream allocator reuses the buffer after Receive
        // returns, while a repaint may need the picture much later. The type is kept with them,
        // since the pin's type can change before then.
        m_sample.assign(data, data + size);
        m_sampleType = mt;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // The software picture and the Direct3D surface are both marked out of date; whichever path
    // composes next converts the sample for itself.
    m_bSample = m_bFrameStale = m_bSurfaceStale = true;
    Present(timed ? start : 0, timed ? stop : 0, md5);
    if (m_State == State_Paused && !stepFrame) {
        // Held until the graph runs (or stops or flushes).
        m_stateChanged.wait(lock, [this] { return m_bFlushing || m_State != State_Paused; });
    }
    // A step of 3 counts 3, 2, 1 and reaches 0 on the third frame shown. From then on m_bStepDone
    // holds the following frames in WaitForPresentation.
    if (stepFrame && --m_stepRemaining == 0) {
        m_bStepDone = true;
        // The graph settles the filters' states inside the event (GetState).
        lock.unlock();
        NotifyEvent(EC_STEP_COMPLETE, FALSE, 0);
    }
    return S_OK;
}

// Called with m_stateLock held. Setting m_bShownSincePause and notifying is what completes a pause
// for a thread waiting in GetState.
void CVmr9::Present(REFERENCE_TIME start, REFERENCE_TIME stop, const std::string& md5) {
    Invalidate();
    ++m_drawn;
    m_bShownSincePause = true;
    m_stateChanged.notify_all();
    if (m_log) {
        std::fprintf(m_log, "%lld, %lld, %lld, %s\n", static_cast<long long>(start),
                     static_cast<long long>(stop), static_cast<long long>(m_late), md5.c_str());
        // Flushed line by line, so the log is complete up to the last frame even if the process
        // ends abruptly.
        std::fflush(m_log);
    }
}

// The sample is decoded before the lock is taken, so a large overlay does not hold up the video.
// The picture stays until the next one replaces it, and a sample that cannot be decoded leaves the
// earlier one in place.
HRESULT CVmr9::TakeOverlay(int stream, IMediaSample* pSample) {
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    VmrImage image;
    if (!DecodeVideoSample(m_pins[stream]->CurrentMediaType(), data, pSample->GetActualDataLength(),
                           &image, nullptr))
        return S_OK;
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_overlays[stream].image = std::move(image);
    Invalidate();
    return S_OK;
}

// Keeps the surface in the slot if its size already fits, otherwise replaces it. The made flag
// tells the caller that the surface is new and has no picture yet. The device must exist before
// this is called.
bool CVmr9::SizedSurface(IDirect3DSurface9** slot, LONG width, LONG height, bool* made) {
    D3DSURFACE_DESC desc{};
    if (made) *made = false;
    if (*slot && SUCCEEDED((*slot)->GetDesc(&desc)) && desc.Width == static_cast<UINT>(width) &&
        desc.Height == static_cast<UINT>(height))
        return true;
    if (*slot) (*slot)->Release();
    *slot = nullptr;
    if (made) *made = true;
    return SUCCEEDED(m_pDevice->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8,
                                                            D3DPOOL_SYSTEMMEM, slot, nullptr));
}

// The video surface holds the last frame: converted into it straight from
// the sample, once per frame.
bool CVmr9::FillVideoSurface(LONG width, LONG height) {
    bool made = false;
    IDirect3DSurface9*& s = m_pStreamSurfaces[0];
    if (!SizedSurface(&s, width, height, &made)) return false;
    // A repaint or a moved overlay needs no new conversion, but a newly made surface does, even if
    // the frame has not changed.
    if (!m_bSurfaceStale && !made) return true;
    D3DLOCKED_RECT locked{};
    if (FAILED(s->LockRect(&locked, nullptr, 0))) return false;
    const bool ok =
        ConvertVideoSample(m_sampleType, m_sample.data(), static_cast<LONG>(m_sample.size()),
                           static_cast<BYTE*>(locked.pBits), static_cast<size_t>(locked.Pitch));
    s->UnlockRect();
    // After a failed conversion the surface stays stale, so the next composition tries again.
    m_bSurfaceStale = !ok;
    return ok;
}

// Lets the application's compositor draw the streams into m_pTarget and copies the outcome to
// m_result. The device is created on first use, so a graph without a compositor never needs one.
// False makes Compose fall back to software mixing.
bool CVmr9::ComposeWithCompositor(LONG width, LONG height) {
    if (!m_pD3D) {
        m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        if (!m_pD3D ||
            FAILED(m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                        D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &m_pDevice)))
            return false;
        // SetImageCompositor may have run before there was a device, so the compositor learns of
        // it here.
        m_pCompositor->InitCompositionDevice(m_pDevice);
    }
    VMR9VideoStreamInfo info[kStreams] = {};
    UINT count = 0;
    LONG videoWidth = 0, videoHeight = 0;
    // The target has the output size while the video surface keeps the picture's own size; scaling
    // between them is left to the compositor.
    bool ok = SizedSurface(&m_pTarget, width, height, nullptr) &&
              ShownVideoSize(m_sampleType, &videoWidth, &videoHeight) &&
              FillVideoSurface(videoWidth, videoHeight);
    for (int i = 0; ok && i < kStreams; ++i) {
        IDirect3DSurface9*& s = m_pStreamSurfaces[i];
        LONG w = videoWidth, h = videoHeight;
        if (i > 0) {
            const VmrImage& img = m_overlays[i].image;
            // Skipped overlays leave no gap in the array. With overlay 1 empty and overlay 2
            // active, info[0] is stream 0, info[1] is stream 2 and count is 2.
            if (img.Empty() || !m_overlays[i].active) continue;
            w = img.width;
            h = img.height;
            D3DLOCKED_RECT locked{};
            if (!SizedSurface(&s, w, h, nullptr) || FAILED(s->LockRect(&locked, nullptr, 0))) {
                ok = false;
                break;
            }
            // Copied row by row because the surface's pitch may be larger than the packed width of
            // four bytes per pixel.
            for (LONG y = 0; y < h; ++y)
                std::memcpy(
                    static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                    &img.pixels[static_cast<size_t>(y) * w], static_cast<size_t>(w) * 4);
            s->UnlockRect();
        }
        const DWORD* rel = m_overlays[i].rel;
        // The stored integers become fractions, so an edge of 2500 turns into 0.25. The video is
        // passed as fully opaque whatever its stored blend value.
        info[count] = {s,
                       static_cast<DWORD>(w),
                       static_cast<DWORD>(h),
                       static_cast<DWORD>(i),
                       i == 0 ? 1.0f : m_overlays[i].blend / 255.0f,
                       {rel[0] / 10000.0f, rel[1] / 10000.0f, rel[2] / 10000.0f, rel[3] / 10000.0f},
                       0,
                       0,
                       VMR9_SampleProgressiveFrame};
        ++count;
    }
    if (ok) {
        // The target starts black, as a fresh one would.
        ok = SUCCEEDED(m_pDevice->ColorFill(m_pTarget, nullptr, 0)) &&
             SUCCEEDED(m_pCompositor->CompositeImage(m_pDevice, m_pTarget, nullptr, 0, 0,
                                                     0xFF000000u, info, count));
    }
    D3DLOCKED_RECT locked{};
    if (ok && SUCCEEDED(m_pTarget->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        m_result.Resize(width, height);
        for (LONG y = 0; y < height; ++y)
            std::memcpy(&m_result.pixels[static_cast<size_t>(y) * width],
                        static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                        static_cast<size_t>(width) * 4);
        m_pTarget->UnlockRect();
    }
    return ok;
}

// Called with m_stateLock held after a change to what is shown. With a compositor the picture is
// composed at once, so the application's code runs for this change; without one it is only marked,
// and the work waits until somebody asks for the image.
void CVmr9::Invalidate() {
    m_bResultStale = true;
    if (m_pCompositor) EnsureResult();
}

// False until a first sample has been stored. The flag is cleared before composing, so a
// composition that fails is not repeated on each request but only after the next Invalidate.
bool CVmr9::EnsureResult() {
    if (!m_bSample) return false;
    if (m_bResultStale) {
        m_bResultStale = false;
        Compose();
    }
    return !m_result.Empty();
}

// Decodes the stored sample for software mixing, once per frame. A failure leaves an empty picture
// and is not tried again for the same sample.
bool CVmr9::EnsureFrame() {
    if (m_bFrameStale) {
        m_bFrameStale = false;
        if (!DecodeVideoSample(m_sampleType, m_sample.data(), static_cast<LONG>(m_sample.size()),
                               &m_frame, nullptr))
            m_frame = VmrImage();
    }
    return !m_frame.Empty();
}

// The output has the size of the destination rectangle if one was set, otherwise that of the
// picture. The early returns leave the previous m_result untouched.
void CVmr9::Compose() {
    LONG width = 0, height = 0;
    if (!ShownVideoSize(m_sampleType, &width, &height)) return;
    if (m_bPositionSet) {
        width = m_dst.right - m_dst.left;
        height = m_dst.bottom - m_dst.top;
    }
    if (width <= 0 || height <= 0) return;
    if (!m_pCompositor || !ComposeWithCompositor(width, height)) {
        if (!EnsureFrame()) return;
        // The source part is stretched over the whole output first, then the overlays are blended
        // in stream order, so a higher stream number covers a lower one.
        StretchImage(m_frame, SourceRect(), width, height, &m_result);
        for (int i = 1; i < kStreams; ++i) {
            const Overlay& o = m_overlays[i];
            if (!o.active || o.image.Empty()) continue;
            // Multiplying before dividing keeps the precision, and the fraction is cut off: 2500
            // on a width of 641 gives 160. Width and height are known to be positive here.
            const RECT where{static_cast<LONG>(o.rel[0] * width / 10000),
                             static_cast<LONG>(o.rel[1] * height / 10000),
                             static_cast<LONG>(o.rel[2] * width / 10000),
                             static_cast<LONG>(o.rel[3] * height / 10000)};
            BlendImage(&m_result, o.image, where, o.blend / 255.0f);
        }
    }
    // The bitmap is blended after either path, so it lies above the compositor's output too. Its
    // rectangle is in fractions of the output: 0.5 on a width of 640 is pixel 320.
    if (m_bBitmap && !(m_bitmap.dwFlags & VMR9AlphaBitmap_Disable)) {
        const VMR9NormalizedRect& r = m_bitmap.rDest;
        const RECT where{static_cast<LONG>(r.left * width), static_cast<LONG>(r.top * height),
                         static_cast<LONG>(r.right * width), static_cast<LONG>(r.bottom * height)};
        BlendImage(&m_result, m_bitmapImage, where, m_bitmap.fAlpha);
    }
}

// ---- configuration

STDMETHODIMP CVmr9::SetImageCompositor(IVMRImageCompositor9* lpVMRImgCompositor) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    // The new reference is taken before the old one is released, so setting the same compositor
    // again cannot destroy it in between. Null returns the filter to software mixing.
    if (lpVMRImgCompositor) lpVMRImgCompositor->AddRef();
    if (m_pCompositor) {
        if (m_pDevice) m_pCompositor->TermCompositionDevice(m_pDevice);
        m_pCompositor->Release();
    }
    m_pCompositor = lpVMRImgCompositor;
    if (m_pCompositor && m_pDevice) m_pCompositor->InitCompositionDevice(m_pDevice);
    return S_OK;
}

STDMETHODIMP CVmr9::SetNumberOfStreams(DWORD dwMaxStreams) {
    // The pins exist from construction, so the request is only checked against their number.
    return dwMaxStreams >= 1 && dwMaxStreams <= kStreams ? S_OK : E_INVALIDARG;
}
STDMETHODIMP CVmr9::GetNumberOfStreams(DWORD* pdwMaxStreams) {
    return Out<DWORD>(pdwMaxStreams, kStreams);
}
STDMETHODIMP CVmr9::GetRenderingPrefs(DWORD* p) { return Out<DWORD>(p, 0); }

STDMETHODIMP CVmr9::SetRenderingMode(DWORD Mode) {
    // Other modes, such as renderless, are refused.
    if (Mode != VMR9Mode_Windowed && Mode != VMR9Mode_Windowless) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_mode = Mode;
    return S_OK;
}

STDMETHODIMP CVmr9::GetRenderingMode(DWORD* pMode) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return Out<DWORD>(pMode, m_mode);
}

// Reports what the video pin's type says, so it works before any sample has arrived. Each output
// pointer may be null, which the two ideal size methods below rely on.
STDMETHODIMP CVmr9::GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth,
                                       LONG* lpARHeight) {
    LONG w = 0, h = 0;
    const CMediaType& mt = m_pins[0]->CurrentMediaType();
    if (!m_pins[0]->IsConnected() || !VideoTypeSize(mt, &w, &h)) return VFW_E_NOT_CONNECTED;
    LONG arx = w, ary = h;
    if (mt.formattype == FORMAT_VideoInfo2) {
        const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        // The aspect ratio counts only if both parts are set. A 720x576 type marked 16:9 reports
        // 16 and 9, and without the mark 720 and 576.
        if (vih2->dwPictAspectRatioX && vih2->dwPictAspectRatioY) {
            arx = static_cast<LONG>(vih2->dwPictAspectRatioX);
            ary = static_cast<LONG>(vih2->dwPictAspectRatioY);
        }
    }
    if (lpWidth) *lpWidth = w;
    if (lpHeight) *lpHeight = h;
    if (lpARWidth) *lpARWidth = arx;
    if (lpARHeight) *lpARHeight = ary;
    return S_OK;
}

STDMETHODIMP CVmr9::GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) {
    return GetNativeVideoSize(lpWidth, lpHeight, nullptr, nullptr);
}
STDMETHODIMP CVmr9::GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) {
    return GetNativeVideoSize(lpWidth, lpHeight, nullptr, nullptr);
}

STDMETHODIMP CVmr9::SetVideoPosition(const RECT* lpSRCRect, const RECT* lpDSTRect) {
    if (!lpSRCRect && !lpDSTRect) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_stateLock);
    // An empty source rectangle is the whole picture.
    const bool wholeSource =
        lpSRCRect && lpSRCRect->right == lpSRCRect->left && lpSRCRect->bottom == lpSRCRect->top;
    // Both rectangles are checked before either is stored, so a refused call changes nothing.
    if ((lpSRCRect && !wholeSource && !SourceFits(*lpSRCRect)) ||
        (lpDSTRect && !DestinationFits(*lpDSTRect)))
        return E_INVALIDARG;
    if (lpSRCRect) {
        // An empty source rectangle also cancels one set earlier.
        m_bSourceSet = !wholeSource;
        if (!wholeSource) m_src = *lpSRCRect;
    }
    if (lpDSTRect) {
        m_dst = *lpDSTRect;
        m_bPositionSet = true;
    }
    Invalidate();
    return S_OK;
}

// Either pointer may be null if the caller does not want that rectangle.
STDMETHODIMP CVmr9::GetVideoPosition(RECT* lpSRCRect, RECT* lpDSTRect) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (lpSRCRect) *lpSRCRect = SourceRect();
    if (lpDSTRect) *lpDSTRect = m_dst;
    return S_OK;
}

STDMETHODIMP CVmr9::GetAspectRatioMode(DWORD* lpAspectRatioMode) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return Out<DWORD>(lpAspectRatioMode, m_aspectMode);
}

STDMETHODIMP CVmr9::SetAspectRatioMode(DWORD AspectRatioMode) {
    if (AspectRatioMode > VMR9ARMode_LetterBox) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_aspectMode = AspectRatioMode;
    return S_OK;
}

STDMETHODIMP CVmr9::SetVideoClippingWindow(HWND) { return S_OK; }

// The presented image drawn again into the device context, on the
// destination rectangle (the image's own size at the origin when none is set).
STDMETHODIMP CVmr9::RepaintVideo(HWND, HDC hdc) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (!EnsureResult()) return VFW_E_NOT_CONNECTED;
    // Without a device context there is nothing to draw on, but the image has been brought up to
    // date and the call succeeds.
    if (!hdc) return S_OK;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = m_result.width;
    info.bmiHeader.biHeight = -m_result.height;  // top-down, as the image is
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = bitmap ? CreateCompatibleDC(hdc) : nullptr;
    // One test covers both failures, because the memory context is only created once the bitmap
    // exists.
    if (!memory) {
        if (bitmap) DeleteObject(bitmap);
        return E_OUTOFMEMORY;
    }
    // Rows of 32-bit pixels need no padding in a DIB, so the image goes over in one copy.
    std::memcpy(bits, m_result.pixels.data(), m_result.pixels.size() * sizeof(DWORD));
    HANDLE old = SelectObject(memory, bitmap);
    const bool placed = m_dst.right > m_dst.left && m_dst.bottom > m_dst.top;
    const RECT to = placed ? m_dst : RECT{0, 0, m_result.width, m_result.height};
    const BOOL drawn = StretchBlt(hdc, to.left, to.top, to.right - to.left, to.bottom - to.top,
                                  memory, 0, 0, m_result.width, m_result.height, SRCCOPY);
    // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
    // into a context.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return drawn ? S_OK : E_FAIL;
}

// Returns a copy in memory from CoTaskMemAlloc, which the caller frees with CoTaskMemFree. The
// output is set to null first, so it holds null after a failure past the pointer check.
STDMETHODIMP CVmr9::GetCurrentImage(BYTE** lpDib) {
    CheckPointer(lpDib, E_POINTER);
    *lpDib = nullptr;
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (!EnsureResult()) return E_FAIL;
    BYTE* dib = static_cast<BYTE*>(CoTaskMemAlloc(DibSize(m_result)));
    if (!dib) return E_OUTOFMEMORY;
    WriteDib(m_result, dib);
    *lpDib = dib;
    return S_OK;
}

STDMETHODIMP CVmr9::SetBorderColor(RAVO_COLORREF Clr) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_border = Clr;
    return S_OK;
}

STDMETHODIMP CVmr9::GetBorderColor(RAVO_COLORREF* lpClr) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return Out<RAVO_COLORREF>(lpClr, m_border);
}

// ---- mixer bitmap

STDMETHODIMP CVmr9::SetAlphaBitmap(const VMR9AlphaBitmap* pBmpParms) {
    CheckPointer(pBmpParms, E_POINTER);
    const VMR9AlphaBitmap& p = *pBmpParms;
    // Disabling only switches the bitmap off; the stored parameters and pixels stay.
    if (p.dwFlags & VMR9AlphaBitmap_Disable) {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_bBitmap = false;
        Invalidate();
        return S_OK;
    }
    // Device contexts are not drawn here; a surface is.
    if ((p.dwFlags & VMR9AlphaBitmap_hDC) || !p.pDDS || p.fAlpha < 0.0f || p.fAlpha > 1.0f)
        return E_INVALIDARG;
    D3DSURFACE_DESC desc{};
    if (FAILED(p.pDDS->GetDesc(&desc))) return E_INVALIDARG;
    RECT src = (p.dwFlags & VMR9AlphaBitmap_EntireDDS)
                   ? RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)}
                   : p.rSrc;
    // The source must be non-empty and lie inside the surface, because the row copies below trust
    // its size.
    if (src.left < 0 || src.top < 0 || src.right > static_cast<LONG>(desc.Width) ||
        src.bottom > static_cast<LONG>(desc.Height) || src.left >= src.right ||
        src.top >= src.bottom)
        return E_INVALIDARG;
    VmrImage image;
    image.Resize(src.right - src.left, src.bottom - src.top);
    D3DLOCKED_RECT locked{};
    // Locked with the source rectangle, so pBits already points at its top left pixel and the rows
    // are counted from 0. The pixels are copied now; later drawing on the surface shows only after
    // another call.
    if (FAILED(p.pDDS->LockRect(&locked, &src, D3DLOCK_READONLY))) return E_INVALIDARG;
    for (LONG y = 0; y < image.height; ++y)
        std::memcpy(&image.pixels[static_cast<size_t>(y) * image.width],
                    static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                    static_cast<size_t>(image.width) * 4);
    p.pDDS->UnlockRect();
    std::lock_guard<std::mutex> lock(m_stateLock);
    // The caller's own reference keeps the surface alive if the old and the new one are the same.
    if (m_bitmap.pDDS) m_bitmap.pDDS->Release();
    m_bitmap = p;
    m_bitmap.pDDS->AddRef();
    m_bitmapImage = std::move(image);
    m_bBitmap = true;
    Invalidate();
    return S_OK;
}

// Changes the placement, alpha and flags but keeps the copied pixels. While no bitmap is enabled
// these values are ignored and the call still succeeds, so a disabled bitmap comes back only
// through SetAlphaBitmap.
STDMETHODIMP CVmr9::UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* pBmpParms) {
    CheckPointer(pBmpParms, E_POINTER);
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (pBmpParms->dwFlags & VMR9AlphaBitmap_Disable) {
        m_bBitmap = false;
    } else if (m_bBitmap) {
        if (pBmpParms->fAlpha < 0.0f || pBmpParms->fAlpha > 1.0f) return E_INVALIDARG;
        m_bitmap.rDest = pBmpParms->rDest;
        m_bitmap.fAlpha = pBmpParms->fAlpha;
        // The EntireDDS flag describes how the stored pixels were taken, so it survives an update
        // that omits it.
        m_bitmap.dwFlags = pBmpParms->dwFlags | (m_bitmap.dwFlags & VMR9AlphaBitmap_EntireDDS);
    }
    Invalidate();
    return S_OK;
}

STDMETHODIMP CVmr9::GetAlphaBitmapParameters(VMR9AlphaBitmap* pBmpParms) {
    CheckPointer(pBmpParms, E_POINTER);
    std::lock_guard<std::mutex> lock(m_stateLock);
    *pBmpParms = m_bitmap;
    if (!m_bBitmap) pBmpParms->dwFlags |= VMR9AlphaBitmap_Disable;
    // The structure hands out the surface pointer, so the caller gets a reference of its own to
    // release.
    if (pBmpParms->pDDS) pBmpParms->pDDS->AddRef();
    return S_OK;
}

// ---- IQualProp, frame step

STDMETHODIMP CVmr9::get_FramesDroppedInRenderer(int* pcFrames) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return Out<int>(pcFrames, m_dropped);
}
STDMETHODIMP CVmr9::get_FramesDrawn(int* pcFramesDrawn) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return Out<int>(pcFramesDrawn, m_drawn);
}
// The rate is in frames per 100 seconds. A duration of 400000 units gives 2500, or 25 frames a
// second, and 333667 gives 2997.
STDMETHODIMP CVmr9::get_AvgFrameRate(int* piAvgFrameRate) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return Out<int>(piAvgFrameRate,
                    m_avgTimePerFrame > 0 ? static_cast<int>(1000000000LL / m_avgTimePerFrame) : 0);
}
STDMETHODIMP CVmr9::get_Jitter(int* iJitter) { return Out<int>(iJitter, 0); }
STDMETHODIMP CVmr9::get_AvgSyncOffset(int* piAvg) { return Out<int>(piAvg, 0); }
STDMETHODIMP CVmr9::get_DevSyncOffset(int* piDev) { return Out<int>(piDev, 0); }

// Only the frame step property set is handled. Stepping works through m_stepRemaining, which makes
// WaitForPresentation ignore the clock and RenderVideo count the frames down.
STDMETHODIMP CVmr9::Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData,
                        DWORD cbPropData) {
    if (guidPropSet != AM_KSPROPSETID_FrameStep) return E_PROP_SET_UNSUPPORTED_;
    std::lock_guard<std::mutex> lock(m_stateLock);
    switch (dwPropID) {
        case AM_PROPERTY_FRAMESTEP_STEP: {
            // A request without data, or with too little of it, steps a single frame.
            DWORD frames = 1;
            if (pPropData && cbPropData >= sizeof(DWORD))
                std::memcpy(&frames, pPropData, sizeof frames);
            if (frames == 0) return E_INVALIDARG;
            // Limited to the largest LONG, since a count such as 0xFFFFFFFF would turn negative
            // and not count as a step.
            m_stepRemaining = static_cast<LONG>(std::min<DWORD>(frames, 0x7FFFFFFF));
            // Clearing this and notifying releases a frame that the previous step is still
            // holding.
            m_bStepDone = false;
            m_stateChanged.notify_all();
            return S_OK;
        }
        case AM_PROPERTY_FRAMESTEP_CANCEL:
            // After a cancel, frames follow the clock again, including one held by a finished
            // step.
            m_stepRemaining = 0;
            m_bStepDone = false;
            m_stateChanged.notify_all();
            return S_OK;
        case AM_PROPERTY_FRAMESTEP_CANSTEP:
        case AM_PROPERTY_FRAMESTEP_CANSTEPMULTIPLE:
            // Success is the whole answer here: both single and multiple steps are possible.
            return S_OK;
        default:
            return static_cast<HRESULT>(0x80070490);
    }
}

STDMETHODIMP CVmr9::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
    if (guidPropSet != AM_KSPROPSETID_FrameStep) return E_PROP_SET_UNSUPPORTED_;
    // The range test relies on the four step properties having consecutive numbers.
    if (dwPropID < AM_PROPERTY_FRAMESTEP_STEP || dwPropID > AM_PROPERTY_FRAMESTEP_CANSTEPMULTIPLE)
        return static_cast<HRESULT>(0x80070490);
    return Out<DWORD>(pTypeSupport, 2);  // set
}
