/*
 * Passes the base pin's hooks on to the filter: a changed start or stop becomes a filter seek, and
 * activation, deactivation or disconnection sets the stream's end flag through SetEndFlag.
 * BeforeSend handles a sample just before it goes out, corrects its time if it was queued before
 * the audio offset was known, and reports how full the queue is. ApplyAudioOffset feeds that
 * correction through two atomics and has to run before the first packet that already carries the
 * offset is queued.
 */
#include "omni_output_pin.h"

#include "baseclasses/trace.h"
#include "omni_demux.h"
#include "omnicore/omni_events.h"
#include "sourcecommon/trace_sink.h"

namespace {
DWORD Id(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }
constexpr int kLevelLineFrom = 50;
}  // namespace

COmniOutputPin::COmniOutputPin(COmnidemux* pFilter, CCritSec* pLock, CCritSec* pSeekingLock,
                               HRESULT* phr, LPCWSTR pName)
    : demux::packet::COutputPin(NAME("COmniOutputPin"), pFilter, pLock, pSeekingLock, phr, pName),
      m_pOmni(pFilter) {}

HRESULT COmniOutputPin::OnStartChanged() {
    return m_pOmni->Seek(m_rtStart, m_rtStop, StreamIndex(), true);
}

HRESULT COmniOutputPin::OnStopChanged() {
    return m_pOmni->Seek(m_rtStart, m_rtStop, StreamIndex(), false);
}

void COmniOutputPin::OnActive() {
    // A new activation starts quiet again, so a queue that fills up once at the start is traced
    // but posts no event; the end of that busy period lifts the silence.
    m_bBusy = false;
    m_bQuiet = true;
    m_pOmni->SetEndFlag(StreamIndex(), false);
}

void COmniOutputPin::OnInactive() { m_pOmni->SetEndFlag(StreamIndex(), true); }

HRESULT COmniOutputPin::BreakConnect() {
    HRESULT hr = demux::packet::COutputPin::BreakConnect();
    m_pOmni->SetEndFlag(StreamIndex(), true);
    return hr;
}

void COmniOutputPin::ApplyAudioOffset(REFERENCE_TIME offset) {
    // With 7 samples queued, the next 7 sends are shifted and the eighth goes out as it is.
    m_nShiftLeft = QueuedCount();
    m_rtAudioOffset = offset;
}

void COmniOutputPin::ClearAudioOffset() {
    m_nShiftLeft = 0;
    m_rtAudioOffset = 0;
}

void COmniOutputPin::BeforeSend(IMediaSample* sample, REFERENCE_TIME start, bool timed,
                                int queued) {
    // Samples queued before the audio-based offset was known move with it.
    if (m_nShiftLeft.load() > 0) {
        --m_nShiftLeft;
        REFERENCE_TIME s = 0, e = 0;
        const HRESULT got = sample->GetTime(&s, &e);
        // An untimed sample uses up its place in the count too. A sample with a start but no stop
        // keeps having no stop, hence the null pointer below.
        if (SUCCEEDED(got)) {
            s -= m_rtAudioOffset;
            e -= m_rtAudioOffset;
            sample->SetTime(&s, got == S_OK ? &e : nullptr);
        }
    }
    if (timed)
        TracePrint(5, "Omnidemux Send sample %x: PTS = %lld, len = %d, count = %d\n", Id(this),
                   static_cast<long long>(start), static_cast<int>(sample->GetActualDataLength()),
                   queued);
    else
        TracePrint(
            5,
            "Omnidemux Send sample %x: no rtstart and rtStop,nStreamID = %d,len = %d,count = "
            "%d\n",
            Id(this), StreamIndex(), static_cast<int>(sample->GetActualDataLength()), queued);
    if (queued >= kLevelLineFrom) m_pOmni->QueueLevel(this, queued);
    if (queued >= m_pOmni->ListCountWarning()) {
        if (!m_bBusy) {
            TracePrint(3, "Omnidemux listcount is busy. nStreamID = %d\n", StreamIndex());
            if (!m_bQuiet) TracePostEvent(omni::OMNI_EVENT_QUEUE_BUSY);
            m_bBusy = true;
        }
    } else if (m_bBusy) {
        m_bBusy = false;
        TracePrint(3, "Omnidemux listcount is not busy. nStreamID = %d\n", StreamIndex());
        if (!m_bQuiet) TracePostEvent(omni::OMNI_EVENT_QUEUE_NOT_BUSY);
        m_bQuiet = false;
    }
}

void COmniOutputPin::AfterSend(IMediaSample*, bool, HRESULT hr) {
    TracePrint(5, "Omnidemux Send Sample %x End hr = %x\n", Id(this), static_cast<unsigned>(hr));
}
