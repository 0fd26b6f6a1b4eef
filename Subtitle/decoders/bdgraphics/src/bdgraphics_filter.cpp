/*
 * Turns Blu-ray graphics data into on-screen bitmaps in two halves that meet under
 * m_presenterLock. Receive sorts samples by the input media type and pushes their bytes into the
 * decoder; PresenterPass, run by the presenter thread, asks the decoder which composition is due
 * and redraws only when its number differs from m_lastKey or m_redraw is set. Segments are timed
 * in 100 ns units of stream time, while transport packets use 90 kHz ticks and first need a base
 * pair of PTS and stream time. Stopping or flushing hides the picture and forgets that state.
 */
#include "bdgraphics_filter.h"

#include <cstring>

#include "overlay/mixer_target.h"
#include "overlay/nominal_type.h"
#include "overlay/plane_present.h"
#include "subtitle_api/media_types.h"

namespace {
constexpr int kCanvasWidth = 1920, kCanvasHeight = 1080;
constexpr LONG kCanvasStride = kCanvasWidth * 4;
constexpr LONG kOutputBufferBytes = 307200;
constexpr int kIdleSleepMs = 20, kDrawSleepMs = 5;
constexpr int kPidFirst = 0x1200, kPidLast = 0x121F;

bool IsTransport(const CMediaType* mt) {
    return mt->majortype == MEDIATYPE_MPEG2_PES &&
           (mt->subtype == MEDIASUBTYPE_PGStream192 || mt->subtype == MEDIASUBTYPE_PGStream188);
}
bool IsSegments(const CMediaType* mt) {
    return mt->majortype == MEDIATYPE_InternalSubtitle && mt->subtype == MEDIASUBTYPE_PGSegments;
}

// The 33-bit PTS of a packet that starts a PES with one, or -1.
LONGLONG StartingPts(const BYTE* p) {
    // Byte 1 holds the top five PID bits and the start flag: 0x52 0x00 gives PID 0x1200 with 0x40
    // set.
    const int pid = (p[1] & 0x1F) << 8 | p[2];
    const int afc = (p[3] >> 4) & 3;
    if (pid < kPidFirst || pid > kPidLast || !(afc & 1) || !(p[1] & 0x40)) return -1;
    size_t start = 4;
    if (afc == 3) {
        // A length above 183 would make 188 - start wrap round as unsigned, and 183 leaves no
        // payload.
        if (p[4] > 182) return -1;
        start = 5 + p[4];
    }
    const BYTE* pes = p + start;
    if (188 - start < 14 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || !(pes[7] & 0x80))
        return -1;
    // The 33 bits are split 3, 15 and 15 with marker bits between: 21 00 05 BF 21 gives 65536 +
    // 24448 + 16 = 90000, one second.
    return LONGLONG(pes[9] & 0x0E) << 29 | LONGLONG(pes[10]) << 22 |
           LONGLONG(pes[11] & 0xFE) << 14 | LONGLONG(pes[12]) << 7 | LONGLONG(pes[13]) >> 1;
}

void DiscardLog(const char*) {}
}  // namespace

CUnknown* CBdgraphics::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* f = new (std::nothrow) CBdgraphics(pUnk, phr);
    if (!f && phr) *phr = E_OUTOFMEMORY;
    return f;
}

CBdgraphics::CBdgraphics(LPUNKNOWN pUnk, HRESULT* phr)
    : COverlayTransform(NAME("Velquin PG Decoder Work with VMR"), pUnk, CLSID_Bdgraphics,
                        kOutputBufferBytes),
      m_output(1) {
    m_pDecoder = PGCreateDecoder();
    if (m_pDecoder) PGSetLogCallback(m_pDecoder, DiscardLog);
    m_canvas.resize(size_t(kCanvasStride) * kCanvasHeight);
    if (!m_pDecoder && phr) *phr = E_OUTOFMEMORY;
}

CBdgraphics::~CBdgraphics() {
    // A running pass uses the decoder, so the thread is stopped before the decoder goes.
    m_presenter.Stop();
    PGDestroyDecoder(m_pDecoder);
}

STDMETHODIMP CBdgraphics::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPGControl) return GetInterface(static_cast<IPGControl*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBdgraphics::SetShowPGFlag(INT flag) {
    m_show = flag;
    // Set before m_redraw is raised, so the pass that sees m_redraw draws with the new flag; the
    // composition number alone would not change.
    PGSetShowPGFlag(m_pDecoder, flag);
    std::lock_guard<std::mutex> lock(m_presenterLock);
    m_redraw = true;
    return S_OK;
}

STDMETHODIMP CBdgraphics::GetDisplayInfo(PGDisplayInfo* info) {
    if (!info) return E_FAIL;
    std::lock_guard<std::mutex> lock(m_presenterLock);
    *info = m_displayInfo;
    return S_OK;
}

STDMETHODIMP CBdgraphics::PausePresenter() {
    m_presenter.SetGate(false);
    return S_OK;
}

STDMETHODIMP CBdgraphics::ResumePresenter() {
    m_presenter.SetGate(true);
    return S_OK;
}

STDMETHODIMP CBdgraphics::SetPresenterStopped(INT flag) {
    {
        std::lock_guard<std::mutex> lock(m_presenterLock);
        if (flag) {
            overlay::HideOn(m_pOutput);
            std::memset(m_displayInfo.reserved, 0, sizeof m_displayInfo.reserved);
        } else {
            // Forgets the last number, so the composition now due is drawn even if it is the one
            // hidden earlier.
            m_lastKey = -1;
        }
    }
    m_presenter.SetGate(!flag);
    return S_OK;
}

HRESULT CBdgraphics::CheckInputType(const CMediaType* mtIn) {
    CheckPointer(mtIn, E_POINTER);
    return IsTransport(mtIn) || IsSegments(mtIn) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CBdgraphics::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    const CMediaType& mt = m_pInput->CurrentMediaType();
    if (IsTransport(&mt))
        return ReceivePackets(pSample, mt.subtype == MEDIASUBTYPE_PGStream192 ? 192 : 188);
    if (IsSegments(&mt)) return ReceiveSegments(pSample);
    return E_FAIL;
}

uint64_t CBdgraphics::Now(REFERENCE_TIME streamTime) const {
    if (!m_timeBaseValid) return 0;
    // One 90 kHz tick is 111.1 units of 100 ns, and times cut to whole units would fall a tick
    // short: 111 * 9 / 1000 is 0, but (111 + 111) * 9 / 1000 is 1.
    return uint64_t(m_basePts + (streamTime - m_baseStreamTime + 111) * 9 / 1000);
}

HRESULT CBdgraphics::ReceivePackets(IMediaSample* sample, int packetSize) {
    BYTE* data = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&data)) || !data || length < 0 || length % packetSize != 0)
        return E_FAIL;
    const int prefix = packetSize == 192 ? 4 : 0;
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timed = sample->GetTime(&start, &stop);
    std::lock_guard<std::mutex> lock(m_presenterLock);
    if (sample->IsDiscontinuity() == S_OK) {
        PGResetDecoder(m_pDecoder);
        ClearTimeBase();
        m_lastKey = -1;
        // For transport input this is the one place m_dataSeen is raised, so nothing shows until a
        // discontinuity arrives, also after a stop or flush.
        m_dataSeen = 1;
    }
    // VFW_S_NO_STOP_TIME still means a valid start; only the sample's first packet is searched for
    // a PTS.
    if ((timed == S_OK || timed == VFW_S_NO_STOP_TIME) && length >= packetSize) {
        const LONGLONG pts = StartingPts(data + prefix);
        if (pts >= 0) {
            // Held back until the stream time reaches start, so a sample arriving early doesn't
            // move the base under the composition on screen.
            m_pendingStreamTime = start;
            m_pendingPts = pts;
        }
    }
    REFERENCE_TIME now = 0;
    if (FAILED(StreamTime(&now))) now = 0;
    for (LONG at = 0; at < length; at += packetSize) {
        int kind = 0;
        PGPutData(data + at, m_pDecoder, Now(now), packetSize, &kind);
    }
    return S_OK;
}

HRESULT CBdgraphics::ReceiveSegments(IMediaSample* sample) {
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timed = sample->GetTime(&start, &stop);
    if (timed != S_OK && timed != VFW_S_NO_STOP_TIME) return S_FALSE;
    // A sample from before stream time zero is dropped yet reported as taken, so the feeder goes
    // on.
    if (start < 0 || (timed == S_OK && stop < 0)) return S_OK;
    BYTE* data = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&data)) || !data || length <= 0) return E_FAIL;
    std::lock_guard<std::mutex> lock(m_presenterLock);
    if (sample->IsDiscontinuity() == S_OK) {
        PGResetDecoder(m_pDecoder);
        m_lastKey = -1;
    }
    m_dataSeen = 1;
    int kind = 0;
    PGPutDataForPGS(m_pDecoder, uint64_t(start), length, data, &kind);
    return S_OK;
}

HRESULT CBdgraphics::StartStreaming() {
    m_presenter.Start([this] { return PresenterPass(); });
    return S_OK;
}

void CBdgraphics::ClearTimeBase() {
    m_timeBaseValid = false;
    // PresenterPass takes a pending PTS only when it is not negative, so -1 means none.
    m_baseStreamTime = m_basePts = m_pendingStreamTime = m_pendingPts = -1;
}

void CBdgraphics::HideAndForget() {
    overlay::HideOn(m_pOutput);
    std::memset(m_displayInfo.reserved, 0, sizeof m_displayInfo.reserved);
    ClearTimeBase();
    m_dataSeen = 0;
    m_lastKey = -1;
}

HRESULT CBdgraphics::StopStreaming() {
    {
        std::lock_guard<std::mutex> lock(m_presenterLock);
        HideAndForget();
    }
    // Called without the lock, since a pass in progress may be waiting for it; m_dataSeen is
    // already 0, so such a pass draws nothing.
    m_presenter.Stop();
    return S_OK;
}

HRESULT CBdgraphics::EndFlush() {
    {
        std::lock_guard<std::mutex> lock(m_presenterLock);
        PGResetDecoder(m_pDecoder);
        HideAndForget();
        m_redraw = false;
    }
    return CTransformFilter::EndFlush();
}

STDMETHODIMP CBdgraphics::Pause() {
    const HRESULT hr = CTransformFilter::Pause();
    overlay::DeactivateRendererBehind(m_pOutput);
    return hr;
}

int CBdgraphics::PresenterPass() {
    std::lock_guard<std::mutex> lock(m_presenterLock);
    REFERENCE_TIME now = 0;
    if (FAILED(StreamTime(&now))) return kDrawSleepMs;
    uint64_t t = uint64_t(std::max<REFERENCE_TIME>(now, 0));
    if (IsTransport(&m_pInput->CurrentMediaType())) {
        // Unless the filter is running the base stays; comparing with m_basePts keeps the same
        // pair from being adopted on each pass.
        if (m_State == State_Running && m_pendingPts >= 0 && m_pendingPts != m_basePts &&
            now >= m_pendingStreamTime) {
            m_basePts = m_pendingPts;
            m_baseStreamTime = m_pendingStreamTime;
            m_timeBaseValid = true;
        }
        if (!m_timeBaseValid) return kDrawSleepMs;
        t = Now(now);
    }
    if (!m_dataSeen) return kIdleSleepMs;
    int number = -1, width = 0, height = 0;
    if (PGGetCompositionInfo(m_pDecoder, t, &number, &width, &height) != PG_OK) number = -1;
    if (number == m_lastKey && !m_redraw) return kIdleSleepMs;
    if (DrawComposition(t, width, height)) {
        m_lastKey = number;
        m_redraw = false;
    } else {
        // A number other than -1 then differs from the key, so the next pass tries again.
        m_lastKey = -1;
    }
    return kDrawSleepMs;
}

bool CBdgraphics::DrawComposition(uint64_t t, int width, int height) {
    if (width == 0 || height == 0) {
        overlay::HideOn(m_pOutput);
        // True lets the caller store the number, so an empty composition hides the bitmap once,
        // not on each pass.
        return true;
    }
    PGOutput& out = m_output[0];
    out.stride = kCanvasStride;
    out.canvas = m_canvas.data();
    out.size = uint32_t(m_canvas.size());
    out.time = t;
    out.rectCount = 0;
    const int result = PGGetDataWithBuffer(m_pDecoder, &out);
    m_displayInfo.width = uint16_t(width);
    m_displayInfo.height = uint16_t(height);
    if (out.rectCount > 0) {
        RECT rects[kPGMaxRects];
        for (int i = 0; i < out.rectCount; ++i)
            rects[i] =
                RECT{out.rects[i].left, out.rects[i].top, out.rects[i].right, out.rects[i].bottom};
        if (m_device.Ready())
            overlay::PresentRects(m_device, m_pOutput, m_canvas.data(), kCanvasStride, rects,
                                  out.rectCount, width, height);
    } else {
        overlay::HideOn(m_pOutput);
        std::memset(m_displayInfo.reserved, 0, sizeof m_displayInfo.reserved);
    }
    // Nothing due counts as drawn, else PresenterPass would repeat the call every few
    // milliseconds.
    return result == PG_OK || result == PG_ERROR_NOTHING_DUE;
}
