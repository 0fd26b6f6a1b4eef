/*
 * Video half of the decoder filter: it offers an I420 output type made from the input setup and
 * turns each decoded picture into a media sample. DeliverFrame does the main work in order: time
 * the picture, apply the trim, renegotiate the type if size or aspect changed, copy the planes and
 * pass the sample on. The control methods reach the same trim, counters, times and output format
 * from other threads, so that state is guarded by m_csInfo, which is not held while a sample is
 * delivered.
 */
#include "video_decoder.h"

#include <algorithm>
#include <cstring>

namespace outside_decoders {

namespace {
constexpr REFERENCE_TIME kDefaultFrameDuration = 400000;  // 25 frames a second

// Luma plus two chroma planes of half stride and half height, rounded up for odd heights. 720 by
// 576 gives 414720 + 207360 = 622080 bytes; stride 6 and height 5 give 30 + 18 = 48.
LONG I420Size(INT32 stride, INT32 height) {
    return stride * height + 2 * (stride / 2) * ((height + 1) / 2);
}
// Chroma rows are half a stride, so an odd width is rounded up: 853 becomes 854.
INT32 EvenStride(INT32 width) { return (width + 1) & ~1; }

// Copies row by row because the pitches differ; only width bytes are written, so padding at the
// end of a row keeps what it had.
void CopyPlane(BYTE* dst, LONG dstPitch, const uint8_t* src, INT32 srcPitch, INT32 width,
               INT32 rows) {
    for (INT32 y = 0; y < rows; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * dstPitch,
                    src + static_cast<ptrdiff_t>(y) * srcPitch, static_cast<size_t>(width));
}
}  // namespace

// Stores the stride in biWidth and the visible size in rcSource and rcTarget; SetMediaType relies
// on that split to recover both. A missing aspect is replaced by the picture's size.
CMediaType MakeI420Type(INT32 width, INT32 height, INT32 stride, INT32 aspectX, INT32 aspectY,
                        REFERENCE_TIME frameDuration) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_I420);
    mt.SetFormatType(&FORMAT_VideoInfo2);
    mt.SetTemporalCompression(FALSE);
    const DWORD size = static_cast<DWORD>(I420Size(stride, height));
    mt.SetSampleSize(size);
    VIDEOINFOHEADER2 vih = {};
    vih.rcSource = {0, 0, width, height};
    vih.rcTarget = {0, 0, width, height};
    vih.AvgTimePerFrame = frameDuration;
    vih.dwPictAspectRatioX = static_cast<DWORD>(aspectX > 0 ? aspectX : width);
    vih.dwPictAspectRatioY = static_cast<DWORD>(aspectY > 0 ? aspectY : height);
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = stride;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 3;
    // Twelve bits a pixel: eight of luma and, on average, two for each quarter-size chroma plane.
    vih.bmiHeader.biBitCount = 12;
    vih.bmiHeader.biCompression = MAKEFOURCC('I', '4', '2', '0');
    vih.bmiHeader.biSizeImage = size;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
    return mt;
}

CVideoDecoderFilter::CVideoDecoderFilter(LPUNKNOWN pUnk, REFCLSID clsid)
    : CAvcoreDecoderFilter(pUnk, clsid, StreamKind::Video) {}

// Drops the reference that SetParameter took for VDPARAM_LAST_SAMPLE.
CVideoDecoderFilter::~CVideoDecoderFilter() {
    if (m_lastSample) m_lastSample->Release();
}

STDMETHODIMP CVideoDecoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IVideoDecoderControl)
        return GetInterface(static_cast<IVideoDecoderControl*>(this), ppv);
    if (riid == IID_IVideoDecoderInfo)
        return GetInterface(static_cast<IVideoDecoderInfo*>(this), ppv);
    if (riid == IID_VideoDecoderNotify)
        return GetInterface(static_cast<VideoDecoderNotify*>(this), ppv);
    if (riid == IID_IVideoDecoderJournal)
        return GetInterface(static_cast<IVideoDecoderJournal*>(this), ppv);
    return CAvcoreDecoderFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The duration stated by the input wins over the one measured between frames; 0 means neither is
// known yet. The calls below hold m_csInfo, which guards the measured value.
REFERENCE_TIME CVideoDecoderFilter::FrameDuration() const {
    if (m_setup.frameDuration > 0) return m_setup.frameDuration;
    return m_measuredDuration;
}

STDMETHODIMP CVideoDecoderFilter::SetParameter(DWORD code, void* in, void* out) {
    CAutoLock lock(&m_csInfo);
    // Recorded before the switch, so codes that are then refused appear in the journal too.
    m_journal.Record(code, in);
    switch (code) {
        case VDPARAM_FRAME_DURATION: {
            CheckPointer(out, E_POINTER);
            const REFERENCE_TIME d = FrameDuration();
            if (d <= 0) return E_FAIL;
            *static_cast<LONGLONG*>(out) = d;
            return S_OK;
        }
        case VDPARAM_LAST_SAMPLE: {
            auto* next = static_cast<IRavoLastSample*>(in);
            // The new reference is taken before the old one is dropped, so passing the same object
            // again cannot destroy it. A null pointer clears the slot.
            if (next) next->AddRef();
            if (m_lastSample) m_lastSample->Release();
            m_lastSample = next;
            return S_OK;
        }
        case VDPARAM_TRIMOUT:
            // The output size follows from the next connection on.
            m_haveTrim = in != nullptr;
            // Copied, as the record belongs to the caller; a null record turns trimming off.
            if (in) m_trim = *static_cast<const VDTrimRecord*>(in);
            return S_OK;
        case VDPARAM_INIT:
        case VDPARAM_ASPECT:
        case VDPARAM_LOGOS:
        case VDPARAM_MOSAICS:
        case VDPARAM_CUT_IMAGES:
        case VDPARAM_MASKOUT:
        case VDPARAM_BLACK_MARGIN:
        case VDPARAM_TEXT_RENDER:
        case VDPARAM_TEXT_OVERLAYS:
            return S_OK;  // kept in the journal; the picture is not changed
        default:
            return E_INVALIDARG;
    }
}

// The part of a picture that goes out, never reaching beyond it. For 720 by 576, a trim at 5,11 of
// 700 by 600 starts at 4,10 and becomes {4, 10, 704, 576}. An unusable trim yields the whole
// picture. Call it with m_csInfo held, since SetParameter may change the trim.
RECT CVideoDecoderFilter::OutputPart(INT32 width, INT32 height) const {
    const RECT whole{0, 0, width, height};
    if (!m_haveTrim) return whole;
    // Even corners, because one chroma sample covers two pixels each way; an odd start would shift
    // colour against luma.
    const INT32 left = m_trim.left & ~1, top = m_trim.top & ~1;
    if (left < 0 || top < 0 || m_trim.width < 2 || m_trim.height < 2 || left >= width ||
        top >= height)
        return whole;
    return {left, top, left + std::min(m_trim.width, width - left),
            top + std::min(m_trim.height, height - top)};
}

STDMETHODIMP CVideoDecoderFilter::GetCodecId(INT32* codecId) {
    CheckPointer(codecId, E_POINTER);
    CAutoLock lock(&m_csInfo);
    *codecId = m_setup.codecId;
    return S_OK;
}

// Null until an output type has been set. The pointer is to the filter's own structure, which a
// later SetMediaType overwrites.
STDMETHODIMP_(const VIDEOINFOHEADER2*) CVideoDecoderFilter::GetVideoInfo() {
    CAutoLock lock(&m_csInfo);
    return m_haveOutInfo ? &m_outInfo : nullptr;
}

STDMETHODIMP CVideoDecoderFilter::GetFrameCounts(LONGLONG* decoded, LONGLONG* delivered) {
    CheckPointer(decoded, E_POINTER);
    CheckPointer(delivered, E_POINTER);
    CAutoLock lock(&m_csInfo);
    *decoded = m_decoded;
    *delivered = m_delivered;
    return S_OK;
}

STDMETHODIMP CVideoDecoderFilter::GetInputType(AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (!m_pInput || !m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
    // The copy has its own format block, which the caller has to free.
    return CopyMediaType(pmt, &m_pInput->CurrentMediaType());
}

STDMETHODIMP CVideoDecoderFilter::GetLastFrameTime(REFERENCE_TIME* start) {
    CheckPointer(start, E_POINTER);
    CAutoLock lock(&m_csInfo);
    *start = m_lastStart;
    // Before the first frame, and again after a restart, *start is -1 and the result S_FALSE.
    return m_lastStart >= 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CVideoDecoderFilter::GetNotifyCount(LONG* count) {
    CheckPointer(count, E_POINTER);
    CAutoLock lock(&m_csInfo);
    *count = m_notifies;
    return S_OK;
}

STDMETHODIMP CVideoDecoderFilter::SetOption(DWORD option) {
    CAutoLock lock(&m_csInfo);
    m_option = option;
    return S_OK;
}

STDMETHODIMP CVideoDecoderFilter::TitleChanged() {
    // A new title may bring a new stream: times start over.
    {
        // This lock ends with the inner block, before m_csDecoder is taken. Holding it across
        // would risk a deadlock with a thread that has the decoder lock and waits for this one.
        CAutoLock lock(&m_csInfo);
        ++m_notifies;
    }
    CAutoLock lock(&m_csDecoder);
    RestartDecoding();
    return S_OK;
}

STDMETHODIMP CVideoDecoderFilter::GetEntryCount(LONG* count) {
    CheckPointer(count, E_POINTER);
    CAutoLock lock(&m_csInfo);
    *count = m_journal.Count();
    return S_OK;
}

STDMETHODIMP CVideoDecoderFilter::GetEntry(LONG index, VDJournalEntry* entry) {
    CheckPointer(entry, E_POINTER);
    CAutoLock lock(&m_csInfo);
    return m_journal.Get(index, entry) ? S_OK : E_INVALIDARG;
}

// A new input may run at another rate, so the measured duration goes too.
void CVideoDecoderFilter::OnInputSetup() {
    CAutoLock lock(&m_csInfo);
    m_measuredDuration = 0;
    m_lastStart = -1;
}

// Only the last time is forgotten; the measured duration stays valid for the same input, and
// untimed frames can still be spaced by it.
void CVideoDecoderFilter::OnRestart() {
    CAutoLock lock(&m_csInfo);
    m_lastStart = -1;
}

HRESULT CVideoDecoderFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    IRavoLastSample* last = nullptr;
    {
        CAutoLock lock(&m_csInfo);
        last = m_lastSample;
        // The extra reference keeps the object alive once the lock is gone, even if SetParameter
        // replaces it meanwhile. The call itself is made without the lock.
        if (last) last->AddRef();
    }
    if (last) {
        last->NewSegment();
        last->Release();
    }
    return CAvcoreDecoderFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CVideoDecoderFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    CheckPointer(mtIn, E_POINTER);
    CheckPointer(mtOut, E_POINTER);
    // Anything but plain S_OK counts as a refusal.
    if (CheckInputType(mtIn) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    // The length test lets SetMediaType and DecideBufferSize copy a whole VIDEOINFOHEADER2.
    if (*mtOut->Type() != MEDIATYPE_Video || *mtOut->Subtype() != MEDIASUBTYPE_I420 ||
        *mtOut->FormatType() != FORMAT_VideoInfo2 ||
        mtOut->FormatLength() < sizeof(VIDEOINFOHEADER2))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CVideoDecoderFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    // A type without a picture size cannot be turned into an output format, so none is offered.
    if (m_setup.width <= 0 || m_setup.height <= 0) return VFW_S_NO_MORE_ITEMS;
    RECT part;
    {
        CAutoLock lock(&m_csInfo);
        // The trim in force now shapes the offered size.
        part = OutputPart(m_setup.width, m_setup.height);
    }
    const INT32 width = part.right - part.left, height = part.bottom - part.top;
    *pMediaType =
        MakeI420Type(width, height, EvenStride(width), m_setup.aspectX, m_setup.aspectY,
                     m_setup.frameDuration > 0 ? m_setup.frameDuration : kDefaultFrameDuration);
    return S_OK;
}

// Keeps the agreed output format for DeliverFrame, which also calls this when a sample brings a
// new type. Input types go to the base class.
HRESULT CVideoDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (direction == PINDIR_INPUT) return CAvcoreDecoderFilter::SetMediaType(direction, pmt);
    if (pmt->FormatLength() < sizeof(VIDEOINFOHEADER2)) return VFW_E_TYPE_NOT_ACCEPTED;
    CAutoLock lock(&m_csInfo);
    std::memcpy(&m_outInfo, pmt->Format(), sizeof m_outInfo);
    m_haveOutInfo = true;
    // Must be read before biWidth is replaced by the visible width. With biWidth 768 and
    // rcSource.right 720, m_stride becomes 768 and m_outInfo reports 720.
    m_stride = m_outInfo.bmiHeader.biWidth;
    // The renderer's stride may be wider than the picture.
    if (m_outInfo.rcSource.right > 0) {
        m_outInfo.bmiHeader.biWidth = m_outInfo.rcSource.right;
    }
    return S_OK;
}

HRESULT CVideoDecoderFilter::DecideBufferSize(IMemAllocator* pAllocator,
                                              ALLOCATOR_PROPERTIES* pprop) {
    const CMediaType& mt = m_pOutput->CurrentMediaType();
    if (mt.FormatLength() < sizeof(VIDEOINFOHEADER2)) return E_UNEXPECTED;
    VIDEOINFOHEADER2 vih;
    std::memcpy(&vih, mt.Format(), sizeof vih);
    const LONG h = vih.bmiHeader.biHeight < 0 ? -vih.bmiHeader.biHeight : vih.bmiHeader.biHeight;
    // biWidth is the stride here, as the pin's type still has it, so padding is included.
    pprop->cbBuffer = I420Size(vih.bmiHeader.biWidth, h);
    if (pprop->cbBuffer <= 0) return E_UNEXPECTED;
    // The downstream request is only ever raised: at least three buffers, and an unset alignment
    // becomes 1.
    if (pprop->cBuffers < 3) pprop->cBuffers = 3;
    if (pprop->cbAlign <= 0) pprop->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = pAllocator->SetProperties(pprop, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than asked; buffers too small for a picture end the connection
    // here instead of failing at each frame.
    return actual.cbBuffer < pprop->cbBuffer ? E_FAIL : S_OK;
}

// A start of -1 marks a picture without a time. Pictures that are preroll, of an impossible size
// or of a size downstream refuses are dropped with S_OK, so decoding goes on.
HRESULT CVideoDecoderFilter::DeliverFrame(const VQDecodedFrame& frame, REFERENCE_TIME start) {
    REFERENCE_TIME duration;
    {
        CAutoLock lock(&m_csInfo);
        ++m_decoded;
        // An untimed picture follows the last one by a frame: after 800000 with a duration of
        // 400000 it gets 1200000. The first one gets 0.
        if (start == -1) start = m_lastStart >= 0 ? m_lastStart + FrameDuration() : 0;
        // Measured only while the input states no duration, and only from times that move forward.
        if (start > m_lastStart && m_lastStart >= 0 && m_setup.frameDuration <= 0)
            m_measuredDuration = start - m_lastStart;
        // Set before the preroll test, so dropped pictures still carry the timeline on.
        if (start != -1) m_lastStart = start;
        duration = FrameDuration() > 0 ? FrameDuration() : kDefaultFrameDuration;
    }
    if (IsPreroll(start)) return S_OK;  // a reference picture only
    if (frame.width <= 0 || frame.height <= 0 || frame.width > 16384 || frame.height > 16384)
        return S_OK;

    RECT part;
    {
        CAutoLock lock(&m_csInfo);
        part = OutputPart(frame.width, frame.height);
    }
    const INT32 width = part.right - part.left, height = part.bottom - part.top;
    // A picture of another size or shape goes out with a new type, when taken.
    {
        CAutoLock lock(&m_csInfo);
        // Compares the trimmed size, so a changed trim also leads to a new type.
        const bool sameSize = m_haveOutInfo && m_outInfo.rcSource.right == width &&
                              m_outInfo.rcSource.bottom == height;
        const bool sameAspect = m_haveOutInfo &&
                                static_cast<INT32>(m_outInfo.dwPictAspectRatioX) == frame.aspectX &&
                                static_cast<INT32>(m_outInfo.dwPictAspectRatioY) == frame.aspectY;
        // A picture with no aspect of its own does not force a new type.
        if (!sameSize || (!sameAspect && frame.aspectX > 0 && frame.aspectY > 0)) {
            // If only the aspect changes, the agreed stride is kept; a new size starts from the
            // tightest even stride.
            const INT32 stride = sameSize && m_stride >= width ? m_stride : EvenStride(width);
            CMediaType mt =
                MakeI420Type(width, height, stride, frame.aspectX, frame.aspectY, duration);
            // Refused: a new size cannot go out; a new aspect alone goes without it.
            if (!OfferTypeChange(mt) && !sameSize) return S_OK;
        }
    }
    IMediaSample* sample = nullptr;
    HRESULT hr = GetOutputSample(&sample);
    if (FAILED(hr)) return hr;
    AM_MEDIA_TYPE* pmt = nullptr;
    // Downstream can attach a new type to the buffer it hands out. It must be applied before the
    // stride is read below, or rows would be laid out for the old format. The returned type is
    // ours to free.
    if (sample->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        SetMediaType(PINDIR_OUTPUT, &mt);
    }
    INT32 stride;
    {
        CAutoLock lock(&m_csInfo);
        // A stride narrower than the picture would make rows overlap, so it is not used.
        stride = m_stride >= width ? m_stride : EvenStride(width);
    }
    BYTE* out = nullptr;
    sample->GetPointer(&out);
    const LONG need = I420Size(stride, height);
    // Checked against the real buffer before any copying; the sample has to be released on this
    // way out too.
    if (!out || sample->GetSize() < need) {
        sample->Release();
        return E_FAIL;
    }
    const INT32 cw = (width + 1) / 2, ch = (height + 1) / 2;
    // Address of the trimmed corner in a plane; shift is 1 for the halved chroma. A corner at 4,10
    // is row 10, column 4 in luma and row 5, column 2 in chroma.
    const auto at = [&](int plane, int lineSize, INT32 shift) {
        return frame.planes[plane] + static_cast<ptrdiff_t>(part.top >> shift) * lineSize +
               (part.left >> shift);
    };
    CopyPlane(out, stride, at(0, frame.lineSizes[0], 0), frame.lineSizes[0], width, height);
    // The three planes lie back to back. With stride 720 and height 576 they start at 0, 414720
    // and 518400, and end at 622080, the size checked above.
    BYTE* u = out + static_cast<size_t>(stride) * height;
    BYTE* v = u + static_cast<size_t>(stride / 2) * ch;
    CopyPlane(u, stride / 2, at(2, frame.lineSizes[1], 1), frame.lineSizes[1], cw, ch);  // Cb
    CopyPlane(v, stride / 2, at(1, frame.lineSizes[2], 1), frame.lineSizes[2], cw, ch);  // Cr
    sample->SetActualDataLength(need);
    REFERENCE_TIME stop = start + duration;
    sample->SetTime(&start, &stop);

    IRavoLastSample* last = nullptr;
    {
        CAutoLock lock(&m_csInfo);
        last = m_lastSample;
        // Referenced under the lock and called outside it, as in NewSegment.
        if (last) last->AddRef();
    }
    // The graph's record holds the sample before the renderer can count it drawn.
    if (last) {
        last->SetLastSample(start, stop);
        last->Release();
    }
    // Called without m_csInfo, as a renderer may block here until the picture is due and the
    // control methods must still answer.
    hr = m_pOutput->Deliver(sample);
    sample->Release();
    CAutoLock lock(&m_csInfo);
    // S_FALSE, with which downstream declines further data, is not counted but goes back to the
    // caller.
    if (hr == S_OK) ++m_delivered;
    return hr;
}

}  // namespace outside_decoders
