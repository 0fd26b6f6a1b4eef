/*
 * Feeds DVD packs or HD DVD units to a decoder library and shows the decoded picture on the
 * renderer behind the output pin. Receive and the property set change the decoder's state on their
 * callers' threads. A worker repeats WorkerPass, which asks the decoder what is in force at the
 * current stream time, redraws through DeliverDataSubPic if that has changed, and returns the
 * milliseconds to wait. m_workerLock guards the redraw flag, the last drawn state and the draw
 * rectangle. StartStreaming starts the worker, Pause and Run close and open its gate, and
 * StopStreaming ends it.
 */
#include "subpic_filter.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "overlay/mixer_target.h"
#include "overlay/nominal_type.h"
#include "overlay/plane_present.h"
#include "subtitle_api/media_types.h"
#include "win32/debug.h"

namespace {
constexpr int kCanvasWidth = 1920, kCanvasHeight = 1080;
constexpr LONG kCanvasStride = kCanvasWidth * 4;
constexpr LONG kOutputBufferBytes = 400;
// In 100 ns units, just under 50 ms. A change due within that time is waited for to the
// millisecond; anything later is polled for every kLongWaitMs.
constexpr REFERENCE_TIME kLongWait = 499999;
constexpr int kLongWaitMs = 30;
constexpr HRESULT kNotFound = HRESULT(0x80070490);

bool IsDvd(const CMediaType* mt) {
    return mt->majortype == MEDIATYPE_DvdSubpicture && mt->subtype == MEDIASUBTYPE_DvdSubpicture;
}
bool IsHdDvd(const CMediaType* mt) {
    return mt->majortype == MEDIATYPE_InternalSubtitle &&
           mt->subtype == MEDIASUBTYPE_HdDvdSubpicture;
}

void DebugLog(const char* text) { OutputDebugStringA(text); }

// The data bytes each property needs.
DWORD PropertyBytes(DWORD id) {
    // These are minimums, as Set accepts longer data. 0 means no data is needed, so Set takes a
    // null pointer for a flush or an unknown id.
    switch (id) {
        case AM_PROPERTY_HDDVDSUBPIC_COMPOSIT_ON:
        case SUBPIC_PROPERTY_SOURCE_RESOLUTION:
        case SUBPIC_PROPERTY_DECODE_FLAG:
            return 4;
        case SUBPIC_PROPERTY_PALETTE:
            return 64;
        case SUBPIC_PROPERTY_PIXEL_DEPTH:
            return 1;
        case SUBPIC_PROPERTY_HLI:
            return kSubPicHLIBytes;
        default:
            return 0;
    }
}

// Copied rather than dereferenced, because the caller's data may not be aligned for a 32-bit read.
uint32_t U32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
}  // namespace

// If the decoder can't be created, the object is still returned and only phr carries the failure,
// so a caller has to check both.
CUnknown* CSubPicFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* f = new (std::nothrow) CSubPicFilter(pUnk, phr);
    if (!f && phr) *phr = E_OUTOFMEMORY;
    return f;
}

CSubPicFilter::CSubPicFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : COverlayTransform(NAME("Velquin HDDVD Sub-picture Decoder"), pUnk, CLSID_SubPicFilter,
                        kOutputBufferBytes) {
    m_pDecoder = SubPicCreateDecoder();
    if (m_pDecoder) SubPicSetLogCallback(m_pDecoder, DebugLog);
    // Allocated once at the largest plane, 7680 * 1080 = 8294400 bytes. Smaller pictures use the
    // same stride and leave the rest unused.
    m_canvas.resize(size_t(kCanvasStride) * kCanvasHeight);
    if (!m_pDecoder && phr) *phr = E_OUTOFMEMORY;
}

CSubPicFilter::~CSubPicFilter() {
    // The worker uses the decoder and the canvas, so it has to end before either goes away.
    m_worker.Stop();
    DebugLog("SubPicFilter: ~SubPicFilter() is called.\n");
    SubPicDestroyDecoder(m_pDecoder);
}

STDMETHODIMP CSubPicFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    if (riid == IID_ISubPicFilterParam)
        return GetInterface(static_cast<ISubPicFilterParam*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The pointer is checked before the size, so null data with a short size gives E_POINTER. Ids
// without a case fall through to S_OK.
STDMETHODIMP CSubPicFilter::Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data,
                                DWORD dataBytes) {
    if (set != SubPicPropertySet) return E_NOTIMPL;
    const DWORD needed = PropertyBytes(id);
    if (needed > 0 && !data) return E_POINTER;
    if (dataBytes < needed) return E_INVALIDARG;
    const BYTE* d = static_cast<const BYTE*>(data);
    switch (id) {
        case AM_PROPERTY_HDDVDSUBPIC_COMPOSIT_ON: {
            char text[128];
            snprintf(text, sizeof text,
                     "SubPicFilter: AM_PROPERTY_HDDVDSUBPIC_COMPOSIT_ON  is called with %d.\n",
                     int(U32(d)));
            DebugLog(text);
            int changed = 0;
            SubPicSetShowSPFlag(m_pDecoder, U32(d) != 0, &changed);
            // WorkerPass compares time stamps, highlight number and plane size, none of which has
            // to move when this flag does, so the redraw is requested explicitly.
            if (changed) {
                std::lock_guard<std::mutex> lock(m_workerLock);
                m_NeedUpdate = 1;
            }
            break;
        }
        case SUBPIC_PROPERTY_PALETTE:
            SubPicSetPalette(m_pDecoder, d);
            break;
        case SUBPIC_PROPERTY_PIXEL_DEPTH:
            SubPicSetPixelDepth(m_pDecoder, d[0]);
            break;
        case SUBPIC_PROPERTY_HLI: {
            REFERENCE_TIME now = 0;
            if (FAILED(StreamTime(&now))) now = 0;
            SubPicHLI hli;
            SubPicReadHLI(d, &hli);
            // -1 means "from now". Stream time in 100 ns units becomes 90 kHz ticks (times 9 /
            // 1000), and the 111, just under one tick, rounds up: now = 1 gives 1008 / 1000 = 1,
            // while now = 0 stays 0.
            if (hli.StartPTM == -1) hli.StartPTM = int32_t((now + 111) * 9 / 1000);
            char text[256];
            snprintf(text, sizeof text,
                     "SubPicFilter: SubPicSetHLI is called. HLISS = %d, StartPTM = %ld, EndPTM = "
                     "%ld, StartX= %d, EndX = %d, StartY = %d, EndY = %d, stream_time = %" PRId64
                     " \n",
                     hli.HLISS, long(hli.StartPTM), long(hli.EndPTM), hli.startX, hli.endX,
                     hli.startY, hli.endY, int64_t(now));
            DebugLog(text);
            SubPicSetHLI(m_pDecoder, &hli);
            break;
        }
        case SUBPIC_PROPERTY_SOURCE_RESOLUTION:
            // Width in the low half and height in the high half: 0x01E002D0 is 720 x 480.
            SubPicSetSourcePicRes(m_pDecoder, int(U32(d) & 0xFFFF), int(U32(d) >> 16));
            break;
        case SUBPIC_PROPERTY_DECODE_FLAG:
            SubPicSetDecodeMode(m_pDecoder, U32(d) != 0);
            break;
        case SUBPIC_PROPERTY_FLUSH:
            SubPicFlushHLI(m_pDecoder);
            break;
        default:
            break;
    }
    return S_OK;
}

STDMETHODIMP CSubPicFilter::Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) {
    return S_OK;
}

STDMETHODIMP CSubPicFilter::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (set != SubPicPropertySet) return E_NOTIMPL;
    // Valid ids run from 1 to the flush id. An id out of range is reported before a null support
    // pointer is.
    if (id == 0 || id > SUBPIC_PROPERTY_FLUSH) return kNotFound;
    CheckPointer(support, E_POINTER);
    *support = 2;  // KSPROPERTY_SUPPORT_SET
    return S_OK;
}

STDMETHODIMP CSubPicFilter::GetDrawRectInfo(SubPicDrawRectInfo* info) {
    if (!info) return E_FAIL;
    // The worker rewrites the rectangle while drawing; the lock keeps a caller from copying a
    // half-updated one.
    std::lock_guard<std::mutex> lock(m_workerLock);
    *info = m_drawRect;
    return S_OK;
}

HRESULT CSubPicFilter::CheckInputType(const CMediaType* mtIn) {
    CheckPointer(mtIn, E_POINTER);
    return IsDvd(mtIn) || IsHdDvd(mtIn) ? S_OK : E_FAIL;
}

HRESULT CSubPicFilter::CompleteConnect(PIN_DIRECTION direction, IPin*) {
    if (direction != PINDIR_INPUT) return S_OK;
    const CMediaType& mt = m_pInput->CurrentMediaType();
    // Only an HD DVD connection with a complete format block sets up the decoder here. Others
    // still connect, and a DVD source sends its settings through Set.
    if (!IsHdDvd(&mt) || mt.formattype != FORMAT_HdDvdSubpicture ||
        mt.cbFormat != sizeof(HdDvdSubpictureFormat) || !mt.pbFormat)
        return S_OK;
    HdDvdSubpictureFormat f;
    std::memcpy(&f, mt.pbFormat, sizeof f);
    // Only the low 16 bits of each edge count, and right and bottom are exclusive: 0 to 1920 gives
    // a width of 1920.
    SubPicSetSourcePicRes(m_pDecoder, int((f.right & 0xFFFF) - (f.left & 0xFFFF)),
                          int((f.bottom & 0xFFFF) - (f.top & 0xFFFF)));
    SubPicSetPaletteRGB(m_pDecoder, &f.palette[0][0]);
    SubPicSetPixelDepth(m_pDecoder, 2);
    int changed = 0;
    SubPicSetShowSPFlag(m_pDecoder, 1, &changed);
    if (changed) {
        std::lock_guard<std::mutex> lock(m_workerLock);
        m_NeedUpdate = 1;
    }
    SubPicSetDecodeMode(m_pDecoder, 1);
    return S_OK;
}

HRESULT CSubPicFilter::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    // The break lies before this sample, so the old state must go before the sample's own data is
    // put in. An empty sample still gets this far, as its length is checked afterwards.
    if (pSample->IsDiscontinuity() == S_OK) {
        DebugLog("SubPicFilter: Receive a sample with Discontinuity flag.\n");
        SubPicSetDiscontinuity(m_pDecoder);
        Clear();
    }
    const LONG length = pSample->GetActualDataLength();
    if (length <= 0) return S_OK;
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || !data) return E_FAIL;
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timed = pSample->GetTime(&start, &stop);
    // A sample without a stop time still has a valid start. With any other answer the start is not
    // used and the data goes in as untimed.
    const int64_t time = timed == S_OK || timed == VFW_S_NO_STOP_TIME ? start : kSubPicNoTime;
    const CMediaType& mt = m_pInput->CurrentMediaType();
    int kind = 0;
    // The two library calls take the decoder, length and data in different orders.
    if (IsDvd(&mt))
        SubPicPutPack(data, m_pDecoder, length, time, &kind);
    else if (IsHdDvd(&mt))
        SubPicPutUnit(m_pDecoder, length, data, time, &kind);
    else
        return E_FAIL;
    return S_OK;
}

// The lock covers the whole reset, so the worker can't redraw between hiding the picture and
// forgetting it. With the last state emptied, the next state that has a picture counts as a
// change.
void CSubPicFilter::Clear() {
    std::lock_guard<std::mutex> lock(m_workerLock);
    overlay::HideOn(m_pOutput);
    ResetDecode(m_pDecoder);
    m_CurSPUInfo = SubPicInfo{};
    m_drawRect = SubPicDrawRectInfo{};
}

HRESULT CSubPicFilter::StartStreaming() {
    if (!m_worker.Running()) DebugLog("SubPicFilter: BeginThread() is called.\n");
    // The worker keeps a pointer to this filter, which is why the destructor stops it first.
    m_worker.Start([this] { return WorkerPass(); });
    return S_OK;
}

HRESULT CSubPicFilter::StopStreaming() {
    Clear();
    m_worker.Stop();
    DebugLog("SubPicFilter: EndThread() is called.\n");
    DebugLog("Dvdoverlay: StopStreaming() is called.\n");
    return S_OK;
}

HRESULT CSubPicFilter::EndFlush() {
    Clear();
    DebugLog("Dvdoverlay: EndFlush() is called.\n");
    return CTransformFilter::EndFlush();
}

STDMETHODIMP CSubPicFilter::Pause() {
    DebugLog("SubPicFilter: Pause() is called. \n");
    overlay::DeactivateRendererBehind(m_pOutput);
    // The base Pause starts streaming when it comes from Stopped. Closing the gate first means the
    // new worker finds it shut, and the picture on screen is left as it is.
    m_worker.SetGate(false);
    return CTransformFilter::Pause();
}

STDMETHODIMP CSubPicFilter::Run(REFERENCE_TIME tStart) {
    DebugLog("SubPicFilter: CSubPicFilter::Run() is called.\n");
    // From Stopped the base would pause after the gate opened; pause first.
    if (m_State == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    m_worker.SetGate(true);
    return CTransformFilter::Run(tStart);
}

// Returns the wait before the next pass in milliseconds, 0 meaning at once. Without a stream time
// it just tries again after the long wait.
int CSubPicFilter::WorkerPass() {
    REFERENCE_TIME t = 0;
    if (FAILED(StreamTime(&t))) return kLongWaitMs;
    SubPicInfo cur;
    int64_t next = INT64_MAX;
    SubPicGetCurrentInfo(m_pDecoder, t, &cur, &next);
    {
        std::lock_guard<std::mutex> lock(m_workerLock);
        // The plane size counts too: a unit stamped 0 in its first
        // sequence must not pass for "nothing in force".
        if (m_NeedUpdate || cur.SPU_timestamp != m_CurSPUInfo.SPU_timestamp ||
            cur.sp_dcsq_stm != m_CurSPUInfo.sp_dcsq_stm ||
            cur.HLI_number != m_CurSPUInfo.HLI_number || cur.width != m_CurSPUInfo.width ||
            cur.height != m_CurSPUInfo.height) {
            DeliverDataSubPic(t, cur);
            m_CurSPUInfo = cur;
            m_NeedUpdate = 0;
        }
    }
    // Drawing takes time, so the clock is read again; a wait worked out from the old time would
    // end too late.
    if (FAILED(StreamTime(&t))) return kLongWaitMs;
    int64_t left = 0;
    // next stays INT64_MAX when the decoder sets no next change, and subtracting a negative stream
    // time from that overflows. Both cases end in the long wait.
    if (__builtin_sub_overflow(next, t, &left) || left > kLongWait) return kLongWaitMs;
    if (left <= 0) return 0;
    // Rounds up to whole milliseconds so the worker doesn't wake before the change: 20001 units
    // give 30000 / 10000 = 3.
    return int((left + 9999) / 10000);
}

// The caller holds m_workerLock, since this writes m_drawRect and the canvas. A plane size of 0
// means nothing is in force and hides the picture.
void CSubPicFilter::DeliverDataSubPic(REFERENCE_TIME t, const SubPicInfo& state) {
    const int w = state.width, h = state.height;
    if (w == 0 || h == 0) {
        DebugLog("SubPicFilter: SetDrawRectInfo(NULL, 0) is called in DeliverDataSubPic().\n");
        overlay::HideOn(m_pOutput);
        m_drawRect = SubPicDrawRectInfo{};
        return;
    }
    // The canvas is reused, so what the previous picture left outside the new one would otherwise
    // remain.
    std::fill(m_canvas.begin(), m_canvas.end(), 0);
    SubPicOutput out;
    out.stride = kCanvasStride;
    out.height = kCanvasHeight;
    out.canvas = m_canvas.data();
    out.size = uint32_t(m_canvas.size());
    out.time = t;
    SubPicGetDataWithBuffer(m_pDecoder, &out);
    // Right and bottom are exclusive and cut to the plane. If nothing is left after that, the
    // picture is hidden rather than presented empty.
    const RECT r{out.left, out.top, std::min<LONG>(out.right, w), std::min<LONG>(out.bottom, h)};
    if (r.right <= r.left || r.bottom <= r.top) {
        DebugLog("SubPicFilter: FlushMixRendererData() is called in DeliverDataSubPic().\n");
        overlay::HideOn(m_pOutput);
        m_drawRect = SubPicDrawRectInfo{};
        return;
    }
    if (m_device.Ready())
        overlay::PresentRects(m_device, m_pOutput, m_canvas.data(), kCanvasStride, &r, 1, w, h);
    // With a highlight drawn, the reported rectangle is all zeros although the picture is showing.
    m_drawRect = out.highlight ? SubPicDrawRectInfo{}
                               : SubPicDrawRectInfo{uint16_t(w), uint16_t(h), r.left,
                                                    r.top,       r.right,     r.bottom};
}
