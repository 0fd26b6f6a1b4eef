/*
 * Draws subtitle texts from the input pin into output samples, each an ExtARGBHeader followed by
 * the packed pixels of the text block. External texts are held back by one sample, because a
 * text's end time is the start of the next one; internal texts are drawn on arrival with a
 * constant in the end field. Both paths wait on m_StartDecode, which SetVideoFrameInfo sets and
 * StopStreaming clears, and then share DecodeSubtitleText. The setters and the drawing use one
 * text processor, made on first use, under m_csDraw. SetVideoFrameDimension has to come before the
 * output pin is connected, since DecideBufferSize works from its values.
 */
#include "captionrender.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "baseclasses/trace.h"
#include "settings.h"
#include "subtitle_api/media_types.h"

namespace {
constexpr int kInternalWaitMs = 1000;
constexpr uint32_t kHeaderBytes = sizeof(ExtARGBHeader);
// Exact length of the FORMAT_VideoPlane block that CompleteConnect takes as internal input; the
// first two int32 values in it are the plane's width and height.
constexpr size_t kVideoPlaneBytes = 16;

// Relies on integer division dropping the remainder: 718 to a multiple of 8 is 725 / 8 * 8 = 720,
// while 720 gives 727 / 8 * 8 and stays 720. Meant for values that are not negative.
int RoundUp(int v, int to) { return (v + to - 1) / to * to; }

// Looks at the format type but not at the format's length, so callers that read the block must
// check FormatLength themselves.
bool IsInternalPlane(const CMediaType* mt) {
    return mt->majortype == MEDIATYPE_InternalSubtitle &&
           mt->subtype == MEDIASUBTYPE_SubtitleText && mt->formattype == FORMAT_VideoPlane;
}
bool IsInternalText(const CMediaType* mt) {
    return mt->majortype == MEDIATYPE_InternalText && mt->subtype == MEDIASUBTYPE_InternalText;
}
}  // namespace

// The flag stays up after a wait returns, so one SetVideoFrameInfo lets all later texts through
// until Reset.
void StartDecodeGate::Set() {
    std::lock_guard<std::mutex> l(mu_);
    set_ = true;
    cv_.notify_all();
}
void StartDecodeGate::Reset() {
    std::lock_guard<std::mutex> l(mu_);
    set_ = false;
}
// Leaves set_ alone: after Resume the gate answers as it did before, so a flush does not call for
// a new frame size.
void StartDecodeGate::Cancel() {
    std::lock_guard<std::mutex> l(mu_);
    cancelled_ = true;
    cv_.notify_all();
}
void StartDecodeGate::Resume() {
    std::lock_guard<std::mutex> l(mu_);
    cancelled_ = false;
}
bool StartDecodeGate::Wait(int limitMs) {
    std::unique_lock<std::mutex> l(mu_);
    // Both flags are tested before sleeping and after each wake-up, so a Set that came before the
    // Wait is not lost and a spurious wake-up does no harm.
    auto ready = [&] { return set_ || cancelled_; };
    if (limitMs < 0)
        cv_.wait(l, ready);
    else
        cv_.wait_for(l, std::chrono::milliseconds(limitMs), ready);
    // The wait may have ended by a cancel or by the time limit, so the flags decide again here; a
    // cancel outranks a set flag.
    return set_ && !cancelled_;
}

// The box is drawn in place within a full frame, so its rows lie frameWidth pixels apart; here
// they are moved together behind the header. On false the sample is left untouched.
bool PackTextBlock(BYTE* sample, uint64_t capacity, int frameWidth, const TextDrawRect& rect,
                   int64_t endTime) {
    const int w = rect.text_box_width, h = rect.text_box_height;
    // A box of 301 x 51 becomes 304 x 52, which makes pixelBytes 304 * 52 * 4 = 63232.
    const int width = RoundUp(w, 8), height = RoundUp(h, 2);
    const uint64_t pixelBytes = uint64_t(width) * height * 4;
    // The product is formed in 64 bits and limited to INT32_MAX because the header keeps it as an
    // int32_t.
    if (pixelBytes > capacity || pixelBytes > INT32_MAX) return false;
    BYTE* canvas = sample + kHeaderBytes;
    // Through a copy of the block: with a frame width not a multiple of 8 the
    // packed rows would overtake rows not yet read.
    std::vector<BYTE> block(size_t(w) * h * 4);
    for (int r = 0; r < h; ++r)
        std::memcpy(
            block.data() + size_t(r) * w * 4,
            canvas + (uint64_t(rect.startPosition_y + r) * frameWidth + rect.startPosition_x) * 4,
            size_t(w) * 4);
    // Wipes what the full-frame drawing left in the packed area, so the padding columns and the
    // padding row come out as zero. It must follow the copy into block, which holds the only other
    // copy of the pixels.
    std::memset(canvas, 0, pixelBytes);
    for (int r = 0; r < h; ++r)
        std::memcpy(canvas + size_t(r) * width * 4, block.data() + size_t(r) * w * 4,
                    size_t(w) * 4);
    // Value-initialised, so the fields not assigned below are written as zero rather than as stack
    // contents.
    ExtARGBHeader header{};
    header.left = rect.startPosition_x;
    header.top = rect.startPosition_y;
    header.width = width;
    header.height = height;
    header.endTime = endTime;
    header.pixelBytes = int32_t(pixelBytes);
    std::memcpy(sample, &header, sizeof header);
    return true;
}

// Plain new would throw through the COM boundary; the nothrow form gives null, which is reported
// through phr. On success phr is not written.
CUnknown* CCaptionrender::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* f = new (std::nothrow) CCaptionrender(pUnk);
    if (!f && phr) *phr = E_OUTOFMEMORY;
    return f;
}

CCaptionrender::CCaptionrender(LPUNKNOWN pUnk)
    : CTransformFilter(NAME("Velquin Subtitle Decoder"), pUnk, CLSID_Captionrender) {
    TracePrint(5, "CCaptionrender::CCaptionrender() is called.");
}

CCaptionrender::~CCaptionrender() {
    // Covers a filter destroyed while a text is still held; StopStreaming, EndFlush and
    // EndOfStream null the pointer after their own release.
    if (m_pHeldSample) m_pHeldSample->Release();
    TracePrint(5, "CCaptionrender::~CCaptionrender() is called.");
}

// The casts select the right base subobject, since each interface base has its own address inside
// the filter. Other ids go on to the base class.
STDMETHODIMP CCaptionrender::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_ITextSubtitle) return GetInterface(static_cast<ITextSubtitle*>(this), ppv);
    if (riid == IID_ITextRender) return GetInterface(static_cast<ITextRender*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The alignment and wrapping options are read once, when the processor is first made. Later edits
// of those two keys do not reach this filter instance, unlike TextVerticalAlignMode, which
// SetTextboxInfo reads on each call.
CSubtitleTextProcessor* CCaptionrender::Processor() {
    if (!m_pProcessor) {
        const SubtitleOptions options = SubtitleOptions::Load();
        m_pProcessor = std::make_unique<CSubtitleTextProcessor>(
            options.Int("MultilinesHorAlignMode").value_or(0),
            options.Int("AutoWrap").value_or(1) != 0);
        m_pProcessor->InitLibrary();
    }
    return m_pProcessor.get();
}

// Only sets the size that DecideBufferSize uses; the size drawn to comes from SetVideoFrameInfo.
STDMETHODIMP CCaptionrender::SetVideoFrameDimension(INT width, INT height) {
    if (width <= 0 || height <= 0) {
        // The call is refused, yet a size is still put in place, so a later DecideBufferSize asks
        // for 4096 * 2160 * 4 = 35389440 bytes plus the header.
        m_nWidthToDecideBuffer = 4096;
        m_nHeightToDecideBuffer = 2160;
        return E_INVALIDARG;
    }
    // Rounded because PackTextBlock widens the block to a multiple of 8: in a 718-pixel frame a
    // full-width box packs to 720 pixels a row, which a buffer for 718 could not hold.
    m_nWidthToDecideBuffer = RoundUp(width, 8);
    m_nHeightToDecideBuffer = RoundUp(height, 8);
    TracePrint(5,
               "CCaptionrender::SetVideoFrameDimension() is called. m_nWidthToDecideBuffer = %d, "
               "m_nHeightToDecideBuffer = %d",
               m_nWidthToDecideBuffer, m_nHeightToDecideBuffer);
    return S_OK;
}

// Gives the processor the frame size and aspect, then opens the gate for texts waiting to be
// drawn.
STDMETHODIMP CCaptionrender::SetVideoFrameInfo(INT width, INT height, INT aspectX, INT aspectY,
                                               BOOL direction) {
    if (width < 1 || height < 1 || aspectX < 1 || aspectY < 1 || direction < 1) return E_INVALIDARG;
    {
        std::lock_guard<std::recursive_mutex> lock(m_csDraw);
        Processor()->SetFrameSize(width, height);
        // Changed under the same lock as the processor's frame size, because PackTextBlock uses
        // m_nFrameWidth as the row pitch of what the processor drew.
        m_nFrameWidth = width;
        m_nFrameHeight = height;
        Processor()->SetAspect(aspectX, aspectY, direction != 0);
    }
    // Set only after the sizes are stored and the lock is released, so a woken decode finds the
    // new values and does not stop again at m_csDraw.
    m_StartDecode.Set();
    return S_OK;
}

STDMETHODIMP CCaptionrender::SetFontPath(const char* path) {
    TracePrint(5, "CCaptionrender::SetFontPath( %s ) is called.\n", path ? path : "(null)");
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    bool ok = Processor()->LoadFontFile(path);
    const std::string backup = SubtitleOptions::Load().Text("BackupFontFile").value_or("");
    // The backup font is loaded after the requested one, and not at all when the option is empty
    // or names the same file.
    if (!backup.empty() && (!path || backup != path))
        ok = Processor()->LoadBackupFontFile(backup.c_str());
    return ok ? S_OK : E_FAIL;
}

STDMETHODIMP CCaptionrender::SetFontMemory(const BYTE* address, LONG bytes) {
    // Nothing to load counts as success and leaves the current font as it is.
    if (!address || bytes == 0) return S_OK;
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    return Processor()->LoadFontMemory(address, bytes) ? S_OK : E_FAIL;
}

STDMETHODIMP CCaptionrender::SetRelativeFontSize(INT step) {
    TracePrint(5, "CCaptionrender::SetRelativeFontSize( %d ) is called.\n", step);
    if (step < -2 || step > 2) return E_FAIL;
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    Processor()->SetRelativeSize(step);
    return S_OK;
}

STDMETHODIMP CCaptionrender::SetAbsoluteFontSize(INT pixels) {
    if (pixels < 1) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    return Processor()->SetPixelSize(pixels) ? S_OK : E_FAIL;
}

STDMETHODIMP CCaptionrender::SetBorderThickness(INT thickness) {
    if (thickness < 0 || thickness > 3) return E_FAIL;
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    Processor()->SetBorderThickness(thickness);
    return S_OK;
}

STDMETHODIMP CCaptionrender::SetSubtitleColor(DWORD textRgb, DWORD borderRgb) {
    TracePrint(5, "CCaptionrender::SetSubtitleColor( 0x%x, 0x%x ) is called.\n", textRgb,
               borderRgb);
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    Processor()->SetColors(textRgb, borderRgb);
    return S_OK;
}

STDMETHODIMP CCaptionrender::SetSubtitleTransparency(INT alpha) {
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    Processor()->SetAlphas(uint8_t(alpha), uint8_t(alpha));
    return S_OK;
}

STDMETHODIMP CCaptionrender::SetSubtitleVerticalPos(INT percent) {
    // The two ends of the range answer with different codes, E_INVALIDARG below 0 and E_FAIL above
    // 100; callers can tell them apart.
    if (percent < 0) return E_INVALIDARG;
    if (percent > 100) return E_FAIL;
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    Processor()->SetVerticalPosition(percent, true);
    return S_OK;
}

STDMETHODIMP CCaptionrender::SetTimeOffset(LONG) { return S_OK; }

STDMETHODIMP CCaptionrender::SetFontInfo(const char* path1, INT size1, const char* path2,
                                         INT size2) {
    if (size1 < 1 || size2 < 1) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    return Processor()->SetDualFonts(path1, size1, path2, size2) ? S_OK : E_FAIL;
}

STDMETHODIMP CCaptionrender::SetTextboxInfo(INT x, INT y, INT width, INT height) {
    TracePrint(5, "CCaptionrender::SetTextboxInfo( %d, %d, %d, %d ) is called.\n", x, y, width,
               height);
    if (x < 0 || y < 0 || width < 1 || height < 1) return E_INVALIDARG;
    int align = SubtitleOptions::Load().Int("TextVerticalAlignMode").value_or(kAlignCentre);
    // An explicit 0 in the options means the same as a missing key.
    if (align == 0) align = kAlignCentre;
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    Processor()->SetTextbox(x, y, width, height, align);
    return S_OK;
}

// Decides only whether the input is accepted. Which of the two receive paths serves it is settled
// later, in CompleteConnect.
HRESULT CCaptionrender::CheckInputType(const CMediaType* mt) {
    CheckPointer(mt, E_POINTER);
    if ((mt->majortype == MEDIATYPE_ExternalSubtitle && mt->subtype == MEDIASUBTYPE_SubtitleText) ||
        IsInternalPlane(mt) || IsInternalText(mt))
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CCaptionrender::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (!mtIn || !mtOut) return E_POINTER;
    return CheckInputType(mtIn);
}

// Offers a single type, at position 0, and only once the input is connected. That forces the input
// pin to be connected first, so m_bInternal is known when the output connects.
HRESULT CCaptionrender::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetSubtype(&MEDIASUBTYPE_ExtARGB);
    // The type carries no picture size because each sample states its own in the ExtARGBHeader.
    pMediaType->SetFormatType(&FORMAT_None);
    return S_OK;
}

// Each buffer must take a whole frame, not just a text block, since the text is drawn at its place
// in the frame before it is packed. For 1920 x 1080 that is 8294400 bytes plus the header.
HRESULT CCaptionrender::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
    if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
    const uint64_t bytes =
        uint64_t(m_nWidthToDecideBuffer) * m_nHeightToDecideBuffer * 4 + kHeaderBytes;
    // cbBuffer is a LONG, so a larger size could not be expressed.
    if (bytes > INT32_MAX) return E_FAIL;
    pprop->cBuffers = 3;
    pprop->cbBuffer = LONG(bytes);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAllocator->SetProperties(pprop, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked, so the granted values are
    // checked.
    if (actual.cBuffers < 3 || actual.cbBuffer < LONG(bytes)) return E_FAIL;
    return S_OK;
}

// The input connection settles the receive path; the output connection then loads the default font
// for internal texts.
HRESULT CCaptionrender::CompleteConnect(PIN_DIRECTION direction, IPin*) {
    if (direction == PINDIR_INPUT) {
        const CMediaType& mt = m_pInput->CurrentMediaType();
        // A plane type with any other format length was accepted by CheckInputType but leaves this
        // false, so its texts take the held path of ReceiveExternal.
        m_bInternal =
            (IsInternalPlane(&mt) && mt.FormatLength() == kVideoPlaneBytes) || IsInternalText(&mt);
        if (IsInternalPlane(&mt) && mt.FormatLength() == kVideoPlaneBytes) {
            // Copied out byte by byte because the format block is raw bytes without a promised
            // alignment. The values are only traced.
            int32_t plane[2];
            std::memcpy(plane, mt.Format(), sizeof plane);
            TracePrint(5,
                       "CCaptionrender::CompleteConnect(PINDIR_INPUT), VideoPlaneWidth = %d, "
                       "VideoPlaneHeight = %d.",
                       plane[0], plane[1]);
        }
    } else if (m_bInternal) {
        TracePrint(5, "CCaptionrender::InitForInternalSubtitle() is called.\n");
        SetFontPath((ModuleFolder() + "/arial.ttf").c_str());
        TracePrint(5, "CCaptionrender::CompleteConnect(PINDIR_OUTPUT)");
    }
    return S_OK;
}

STDMETHODIMP CCaptionrender::Stop() {
    // A Receive waiting for the frame size holds the receive lock that
    // the base Stop takes: end the wait first.
    m_StartDecode.Cancel();
    return CTransformFilter::Stop();
}

HRESULT CCaptionrender::StartStreaming() {
    // Ends the cancel left by Stop but keeps the set flag, so a SetVideoFrameInfo made before the
    // graph runs still counts.
    m_StartDecode.Resume();
    return S_OK;
}

HRESULT CCaptionrender::StopStreaming() {
    if (m_pHeldSample) m_pHeldSample->Release();
    m_pHeldSample = nullptr;
    // The next run needs a new SetVideoFrameInfo before anything is drawn.
    m_StartDecode.Reset();
    TracePrint(
        5, "In CCaptionrender::StopStreaming(),Ravo_ResetEvent(m_hStartDecodeEvent) is called.");
    return S_OK;
}

HRESULT CCaptionrender::BeginFlush() {
    // Cancelled before the flush is passed on: a Receive blocked in the gate holds the receive
    // lock, and EndFlush needs that lock. The cancel lasts until EndFlush.
    m_StartDecode.Cancel();
    return CTransformFilter::BeginFlush();
}

HRESULT CCaptionrender::EndFlush() {
    {
        // Waits for a Receive still working with the held text. The text is then dropped, or it
        // would be drawn after the flush with an end time taken from an unrelated sample.
        CAutoLock lock(&m_csReceive);
        if (m_pHeldSample) m_pHeldSample->Release();
        m_pHeldSample = nullptr;
    }
    // Waits are allowed again only once the old text is gone.
    m_StartDecode.Resume();
    return CTransformFilter::EndFlush();
}

// Draws the text at full frame position into the output buffer, behind room left for the header,
// then packs it. S_FALSE means there is nothing to show and the sample is to be skipped; failure
// codes come from GetPointer.
HRESULT CCaptionrender::DecodeSubtitleText(IMediaSample* text, IMediaSample* out, int64_t endTime) {
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    HRESULT hr = text->GetPointer(&src);
    if (FAILED(hr)) return hr;
    hr = out->GetPointer(&dst);
    if (FAILED(hr)) return hr;
    const LONG textBytes = text->GetActualDataLength();
    const LONG outBytes = out->GetSize();
    if (!src || !dst || textBytes < 2 || outBytes < LONG(kHeaderBytes)) return S_FALSE;
    // Leaves out the two-byte terminator: "First" arrives as 12 bytes, and 12 / 2 - 1 = 5. The
    // check for at least 2 bytes keeps this from going below 0.
    const int length = textBytes / 2 - 1;
    // The sample's bytes need not be aligned for char16_t.
    std::vector<WCHAR> chars(size_t(length) + 1, 0);
    std::memcpy(chars.data(), src, size_t(length) * 2);
    TextDrawRect rect{};
    int frameWidth = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_csDraw);
        if (!Processor()->DrawSubtitleText(chars.data(), length, dst + kHeaderBytes,
                                           uint64_t(outBytes) - kHeaderBytes, &rect, true))
            return S_FALSE;
        // Read before the lock is released, so the pitch belongs to the frame just drawn even if
        // SetVideoFrameInfo is called during the packing.
        frameWidth = m_nFrameWidth;
    }
    if (rect.text_box_width == 0 || rect.text_box_height == 0) return S_FALSE;
    TracePrint(5,
               "In CCaptionrender::DecodeSubtitleText(), After call DrawSubtitleText(), "
               "destRect.startPosition_x = %d, destRect.startPosition_y=%d, "
               "destRect.text_box_width = %d, destRect.text_box_height = %d.",
               rect.startPosition_x, rect.startPosition_y, rect.text_box_width,
               rect.text_box_height);
    if (!PackTextBlock(dst, uint64_t(outBytes) - kHeaderBytes, frameWidth, rect, endTime))
        return S_FALSE;
    ExtARGBHeader header;
    std::memcpy(&header, dst, sizeof header);
    // Cannot exceed the buffer, because PackTextBlock has checked pixelBytes against the size left
    // after the header.
    out->SetActualDataLength(LONG(header.pixelBytes + kHeaderBytes));
    out->SetSyncPoint(TRUE);
    IMediaSample2* out2 = nullptr;
    if (SUCCEEDED(out->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&out2))) &&
        out2) {
        AM_SAMPLE2_PROPERTIES props{};
        if (SUCCEEDED(out2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)))) {
            props.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
            // The length given ends before dwStreamId, so the changed flags are written back while
            // the stream id, media type and buffer fields stay out of the call.
            out2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId),
                                reinterpret_cast<BYTE*>(&props));
        }
        out2->Release();
    }
    return S_OK;
}

// Gets an output sample that carries the held text's times. InitializeOutputSample fills in the
// properties of the sample now at the input pin, so the held times have to be set after it.
HRESULT CCaptionrender::PrepareFromHeld(IMediaSample* current, IMediaSample** ppOut) {
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT times = m_pHeldSample->GetTime(&start, &stop);
    HRESULT hr = InitializeOutputSample(current, ppOut);
    if (FAILED(hr)) return hr;
    if (SUCCEEDED(times)) (*ppOut)->SetTime(&start, &stop);
    return S_OK;
}

// Works one sample behind: each call draws the previous text and keeps the new one. With texts
// starting at 1000 and 4000 ms, the first is drawn when the second arrives and gets 4000 ms as its
// end.
HRESULT CCaptionrender::ReceiveExternal(IMediaSample* pSample, IMediaSample** ppOut) {
    // The reference taken here keeps the text alive after Receive returns. ppOut stays null, which
    // tells Receive that there is no output yet.
    if (!m_pHeldSample) {
        m_pHeldSample = pSample;
        pSample->AddRef();
        return S_FALSE;
    }
    HRESULT hr = PrepareFromHeld(pSample, ppOut);
    if (FAILED(hr)) return hr;
    REFERENCE_TIME nextStart = 0, nextStop = 0;
    pSample->GetTime(&nextStart, &nextStop);
    TracePrint(5,
               "In CCaptionrender::ReceiveForExternalSubtitle(), Before "
               "Ravo_WaitForSingleObject( m_hStartDecodeEvent, -1 )");
    // Waits without limit; only SetVideoFrameInfo, a stop or a flush ends it. A cancelled wait is
    // treated as a skipped sample.
    hr = m_StartDecode.Wait(-1) ? DecodeSubtitleText(m_pHeldSample, *ppOut, nextStart) : S_FALSE;
    m_pHeldSample->Release();
    // Done whatever the drawing returned, so one text that cannot be drawn does not hold up those
    // after it.
    m_pHeldSample = pSample;
    pSample->AddRef();
    return hr;
}

// The end time is not known here, so the header gets kExtARGBInternal instead and no text is held.
HRESULT CCaptionrender::ReceiveInternal(IMediaSample* pSample, IMediaSample** ppOut) {
    HRESULT hr = InitializeOutputSample(pSample, ppOut);
    if (FAILED(hr)) return hr;
    TracePrint(
        5, "In CCaptionrender::ReceiveForInternalSubtitle(), InitializeOutputSample() succeeded.");
    // A limited wait: without a frame size, the text is given up after a second and the source can
    // go on.
    if (!m_StartDecode.Wait(kInternalWaitMs)) {
        TracePrint(4,
                   "Error!!!!!!! In CCaptionrender::ReceiveForInternalSubtitle(), wait "
                   "Ravo_WaitForSingleObject( m_hStartDecodeEvent, 1000 ) failed.");
        return S_FALSE;
    }
    return DecodeSubtitleText(pSample, *ppOut, kExtARGBInternal);
}

// Takes over the caller's reference to out and releases it whether or not the sample was
// delivered.
HRESULT CCaptionrender::DeliverResult(HRESULT hr, IMediaSample* out) {
    if (hr == S_OK) {
        TracePrint(5, "In CCaptionrender::Receive(), Deliver Output Sample.");
        hr = m_pOutput->Deliver(out);
        m_bSampleSkipped = FALSE;
    } else if (hr == S_FALSE) {
        m_bSampleSkipped = TRUE;
        // The event is sent for the first skipped sample only, until m_bQualityChanged is cleared
        // again.
        if (!m_bQualityChanged) {
            NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
            m_bQualityChanged = TRUE;
        }
        // A skip must not look like an error or an end of stream to the upstream filter, which
        // sees this value as the result of Receive.
        hr = S_OK;
    }
    if (out) out->Release();
    return hr;
}

HRESULT CCaptionrender::Receive(IMediaSample* pSample) {
    TracePrint(5, "In CCaptionrender::Receive(), Enter Receive.");
    // Other streams pass unchanged, as the base class does.
    if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA)
        return CTransformFilter::Receive(pSample);
    IMediaSample* out = nullptr;
    HRESULT hr = m_bInternal ? ReceiveInternal(pSample, &out) : ReceiveExternal(pSample, &out);
    // A sample may have been obtained before the failure, and it has not reached DeliverResult, so
    // it is released here.
    if (FAILED(hr)) {
        if (out) out->Release();
        return hr;
    }
    // The first external text is only held: nothing to deliver or count.
    if (!out) return S_OK;
    hr = DeliverResult(hr, out);
    TracePrint(5, "Leave CCaptionrender::Receive().");
    return hr;
}

// Draws the text that ReceiveExternal still holds, since no later sample will come to push it out.
HRESULT CCaptionrender::EndOfStream() {
    if (m_pHeldSample && !m_bInternal) {
        IMediaSample* out = nullptr;
        HRESULT hr = PrepareFromHeld(m_pHeldSample, &out);
        if (FAILED(hr)) {
            m_pHeldSample->Release();
            m_pHeldSample = nullptr;
            return hr;
        }
        // With no next start to serve as the end time, kExtARGBLast marks the text as the last
        // one.
        hr =
            m_StartDecode.Wait(-1) ? DecodeSubtitleText(m_pHeldSample, out, kExtARGBLast) : S_FALSE;
        if (hr == S_OK) {
            REFERENCE_TIME s = 0, e = 0;
            out->GetTime(&s, &e);
            hr = m_pOutput->Deliver(out);
            TracePrint(5,
                       "In CCaptionrender::EndOfStream(), Deliver the last Sample, startTime = "
                       "%lld, endTime = %lld, hr = %d",
                       static_cast<long long>(s), static_cast<long long>(e), static_cast<int>(hr));
        }
        out->Release();
    }
    if (m_pHeldSample) m_pHeldSample->Release();
    m_pHeldSample = nullptr;
    TracePrint(5, "In CCaptionrender::EndOfStream(), Before call CTransformFilter::EndOfStream().");
    // Passed on after the last sample, so downstream sees the end of the stream behind all texts.
    return CTransformFilter::EndOfStream();
}
