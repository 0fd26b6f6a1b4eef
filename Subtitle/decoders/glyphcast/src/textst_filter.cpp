/*
 * Accepts text samples from the splitter and puts them on screen from a second thread. Receive
 * only queues a text; PresenterPass later asks the queue for the due one, has the processor draw
 * it into the canvas, and Present scales the drawn box and passes it to the renderer behind the
 * output pin. The queue, the canvas and the shown key are shared between threads under
 * m_queueLock. Nothing is drawn until a canvas exists, which comes either from the plane size at
 * connection or from the control's frame info.
 */
#include "textst_filter.h"

#include <cstring>

#include "overlay/mixer_target.h"
#include "overlay/nominal_type.h"
#include "subtitle_api/media_types.h"
#include "win32/module.h"

namespace {
constexpr LONG kOutputBufferBytes = 400;
constexpr LONG kNominalWidth = 16, kNominalHeight = 9;
constexpr ULONG kVideoPlaneBytes = 16;
constexpr INT32 kMaxPlaneSide = 8192;
constexpr int kPassSleepMs = 20, kIdleSleepMs = 5;

bool IsExternalText(const CMediaType* mt) {
    return mt->majortype == MEDIATYPE_ExternalSubtitle && mt->subtype == MEDIASUBTYPE_SubtitleText;
}
bool IsInternalPlane(const CMediaType* mt) {
    return mt->majortype == MEDIATYPE_InternalSubtitle &&
           mt->subtype == MEDIASUBTYPE_SubtitleText && mt->formattype == FORMAT_VideoPlane;
}
}  // namespace

CUnknown* CTextSTDecoderFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* f = new (std::nothrow) CTextSTDecoderFilter(pUnk, phr);
    // The nothrow new gives null when memory runs out, so the failure is reported through phr
    // instead of an exception.
    if (!f && phr) *phr = E_OUTOFMEMORY;
    return f;
}

CTextSTDecoderFilter::CTextSTDecoderFilter(LPUNKNOWN pUnk, HRESULT*)
    : CTransformFilter(NAME("Velquin TextSubtitle Decoder Work with VMR"), pUnk,
                       CLSID_TextSTDecoder) {
    // The library is optional here: without it or its export m_pImage stays null, the filter still
    // connects and queues, and Present returns early.
    m_hAvcore = LoadLibraryA("avcore.dll");
    if (m_hAvcore) {
        auto create = reinterpret_cast<PFN_CreateVQImage>(
            reinterpret_cast<void*>(GetProcAddress(m_hAvcore, "CreateVQImage")));
        if (create) create(&m_pImage);
    }
    m_pProcessor = std::make_unique<CSubtitleTextProcessor>(
        m_settings.Int(u"SubtitleOption", u"MultilinesHorAlignMode", 0),
        m_settings.Int(u"SubtitleOption", u"AutoWrap", 1) != 0);
    m_pProcessor->InitLibrary();
}

CTextSTDecoderFilter::~CTextSTDecoderFilter() {
    // The presenter goes first because its passes use the processor and the image object. The
    // image object must be released before its library is unloaded, since its code lives there.
    m_presenter.Stop();
    m_pProcessor.reset();
    if (m_pImage) m_pImage->Release();
    if (m_hAvcore) FreeLibrary(m_hAvcore);
}

STDMETHODIMP CTextSTDecoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_ITextSTControl) return GetInterface(static_cast<ITextSTControl*>(this), ppv);
    if (riid == IID_ISubtitleDecoderSpecial)
        return GetInterface(static_cast<ISubtitleDecoderSpecial*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTextSTDecoderFilter::CheckInputType(const CMediaType* mtIn) {
    CheckPointer(mtIn, E_POINTER);
    return IsExternalText(mtIn) || IsInternalPlane(mtIn) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTextSTDecoderFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (!mtIn || !mtOut) return E_POINTER;
    // The output type is only tested for null; the input type decides.
    return CheckInputType(mtIn);
}

HRESULT CTextSTDecoderFilter::DecideBufferSize(IMemAllocator* pAllocator,
                                               ALLOCATOR_PROPERTIES* pprop) {
    return overlay::OneOutputBuffer(pAllocator, pprop, kOutputBufferBytes);
}

HRESULT CTextSTDecoderFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    return overlay::NominalArgbType(iPosition, m_pInput && m_pInput->IsConnected(), kNominalWidth,
                                    kNominalHeight, pMediaType);
}

HRESULT CTextSTDecoderFilter::CompleteConnect(PIN_DIRECTION direction, IPin*) {
    if (direction == PINDIR_INPUT) {
        const CMediaType& mt = m_pInput->CurrentMediaType();
        if (IsInternalPlane(&mt) && mt.cbFormat == kVideoPlaneBytes) {
            // The name is a key in the ini's [Subtitle] section, not a file. Without a usable
            // entry the lookup falls back to Arial.ttf, and the result is ignored so that the
            // connection goes through anyway.
            SetFontName(u"Arial");
            UsePlaneAsCanvas(mt.pbFormat);
        }
    }
    return S_OK;
}

// The control may only learn the picture's size after this decoder is
// connected: until it tells, the plane size the splitter gives is the
// canvas, or no text of the stream would ever be drawn.
void CTextSTDecoderFilter::UsePlaneAsCanvas(const BYTE* block) {
    INT32 plane[2] = {0, 0};
    // Copying avoids reading integers through a byte pointer that may be unaligned; only the first
    // 8 bytes of the block, width and height, are used.
    std::memcpy(plane, block, sizeof plane);
    // The upper limit keeps the canvas at or below 8192 x 8192 x 4 bytes, which is 256 MiB.
    if (plane[0] < 1 || plane[0] > kMaxPlaneSide || plane[1] < 1 || plane[1] > kMaxPlaneSide)
        return;
    std::lock_guard<std::mutex> lock(m_queueLock);
    // A canvas set earlier by the control wins. Passing the plane size as the aspect too makes the
    // ratio 1, so the width is not stretched.
    if (m_canvas.empty()) MakeCanvas(TextSTFrameInfo{plane[0], plane[1], plane[0], plane[1]});
}

HRESULT CTextSTDecoderFilter::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    BYTE* data = nullptr;
    REFERENCE_TIME start = 0, stop = 0;
    const LONG length = pSample->GetActualDataLength();
    // A sample without times is refused, because the queue needs both start and stop to decide
    // what is due.
    if (FAILED(pSample->GetPointer(&data)) || !data || FAILED(pSample->GetTime(&start, &stop)) ||
        length < 1)
        return E_FAIL;
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.Append(data, length, start, stop);
    return S_OK;
}

HRESULT CTextSTDecoderFilter::StartStreaming() {
    m_presenter.Start([this] { return PresenterPass(); });
    return S_OK;
}

HRESULT CTextSTDecoderFilter::StopStreaming() {
    {
        // The lock's scope ends before the presenter is stopped: a pass may be waiting for
        // m_queueLock, and waiting for that thread while holding the lock would deadlock.
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.Clear();
        Hide();
    }
    m_presenter.Stop();
    return S_OK;
}

void CTextSTDecoderFilter::FlushSteps() {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.Clear();
    Hide();
    // Ids start at 0, so -1 matches no entry and the next due text counts as new.
    m_shownKey = -1;
}

HRESULT CTextSTDecoderFilter::EndFlush() {
    FlushSteps();
    return CTransformFilter::EndFlush();
}

STDMETHODIMP CTextSTDecoderFilter::NotifyEndFlush() {
    FlushSteps();
    return S_OK;
}

STDMETHODIMP CTextSTDecoderFilter::Pause() {
    const HRESULT hr = CTransformFilter::Pause();
    overlay::DeactivateRendererBehind(m_pOutput);
    return hr;
}

// One pass of the presenter thread; answers the sleep that follows it.
int CTextSTDecoderFilter::PresenterPass() {
    REFERENCE_TIME t = 0;
    // If the stream time can't be read, the pass goes on with the last one.
    if (SUCCEEDED(StreamTime(&t))) m_streamTime = t;
    if (m_State != State_Running) return kIdleSleepMs;
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (m_canvas.empty()) return kIdleSleepMs;
    const QueuedText* due = m_queue.Due(m_streamTime - m_offset);
    const int64_t key = due ? int64_t(due->id) : -1;
    // Drawing happens only when the due entry changes. A text that stays for 2 s spans about 100
    // passes but is drawn once.
    if (key != m_shownKey) {
        TextDrawRect rect{};
        if (!due) {
            Hide();
        } else if (m_pProcessor->DrawSubtitleText(due->text.data(), int(due->text.size()),
                                                  m_canvas.data(), m_canvas.size(), &rect, true)) {
            // A text that leaves no visible box must still remove the picture of the text before
            // it.
            if (rect.text_box_width == 0 || rect.text_box_height == 0)
                Hide();
            else
                Present(rect);
        }
        // The key is recorded even if drawing failed, so the same text is not tried again on each
        // pass.
        m_shownKey = key;
    }
    return kPassSleepMs;
}

void CTextSTDecoderFilter::Present(const TextDrawRect& rect) {
    const int x = rect.startPosition_x, y = rect.startPosition_y;
    const int w = rect.text_box_width, h = rect.text_box_height;
    // The box must lie inside the canvas, since the conversion below reads its rows straight from
    // that buffer.
    if (!m_pImage || !m_device.Ready() || x + w > m_canvasWidth || y + h > m_canvasHeight) return;
    IBaseFilter* renderer = overlay::ConnectedFilter(m_pOutput);
    if (!renderer) return;
    LONG vw = 0, vh = 0;
    overlay::NativeVideoSize(renderer, &vw, &vh);
    // One factor serves both directions. With a native height of 540 and a canvas height of 1080
    // it is 0.5, and an 800x100 box becomes 400x50.
    const float s = float(vh) / float(m_canvasHeight);
    const int tw = int(float(w) * s), th = int(float(h) * s);
    uint8_t* scaled = nullptr;
    INT32 scaledStride = 0;
    // BGRA is the canvas's byte order (0xAARRGGBB little-endian).
    if (tw > 0 && th > 0 &&
        m_pImage->ConvertImage(m_canvas.data() + (size_t(y) * m_canvasWidth + x) * 4,
                               m_canvasWidth * 4, w, h, VQ_PIXFMT_BGRA, &scaled, &scaledStride, tw,
                               th, VQ_PIXFMT_BGRA) == 0 &&
        scaled) {
        const RECT box{0, 0, tw, th};
        IDirect3DSurface9* surface = nullptr;
        const HRESULT hr = m_device.SurfaceFrom(scaled, scaledStride, box, &box, 1, &surface);
        // Freed before the result is looked at, so both outcomes release the scaled buffer.
        m_pImage->FreeBuffer(scaled);
        if (SUCCEEDED(hr)) {
            // Horizontally against the canvas: on anamorphic video the canvas
            // is wider than the native frame.
            const VMR9NormalizedRect dest{float(x) / float(m_canvasWidth), float(y) * s / float(vh),
                                          float(x + w) / float(m_canvasWidth),
                                          (float(y) * s + float(th)) / float(vh)};
            // The destination is in fractions of the frame: x 480 and width 960 on a 1920 canvas
            // give 0.25 to 0.75.
            overlay::ShowBitmap(renderer, surface, RECT{0, 0, w, h}, dest);
            surface->Release();
        }
    }
    renderer->Release();
}

void CTextSTDecoderFilter::Hide() {
    // With no filter connected behind the output there is nothing to hide; otherwise the reference
    // obtained here must be released.
    if (IBaseFilter* renderer = overlay::ConnectedFilter(m_pOutput)) {
        overlay::HideBitmap(renderer);
        renderer->Release();
    }
}
