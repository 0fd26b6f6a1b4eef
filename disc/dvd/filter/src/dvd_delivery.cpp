// Pack delivery: one pack per buffer on its stream's pin, times relative to
// the segment's reference time, the title list's time line, the stop time,
// the sub-picture decoder's settings and seeking.
#include <cstring>

#include "dvdnavbase/puller.h"

#include "dvd_video_source.h"

void DvdPictureSize(const uint8_t* video, LONG* width, LONG* height);

// The downstream decoder's notification interface: one operation after
// IUnknown's. Declared outside the unnamed namespace: with internal linkage
// the compiler sees no implementation and turns the call into a pure call.
interface VideoDecoderNotify : public IUnknown {
    STDMETHOD(Notify)() PURE;
};

namespace {

RAVO_DEFINE_GUID(SubPicPropertySet, 0x18EFB7DC, 0x4A21, 0x4EF9, 0xA9, 0xCB, 0x19, 0x66, 0x9B, 0x8D,
                 0xB8, 0x36);
RAVO_DEFINE_GUID(IID_VideoDecoderNotify, 0x871EB6F3, 0x8B95, 0x465B, 0x8A, 0x05, 0x7B, 0x61, 0x62,
                 0x4F, 0x12, 0xAC);

// These numbers go to the decoder as property ids in SendSubpictureSettings, so the gaps between
// them must stay.
enum SubpicProperty : DWORD {
    SUBPIC_PROPERTY_PALETTE = 2,
    SUBPIC_PROPERTY_PIXEL_DEPTH = 3,
    SUBPIC_PROPERTY_SOURCE_RESOLUTION = 5,
    SUBPIC_PROPERTY_DECODE_FLAG = 6,
    SUBPIC_PROPERTY_FLUSH = 7,
};

constexpr DWORD kSubpictureRecordTag = 2050;

// Copies bytes, so `p` need not be aligned. PreDeliver reads the length back the same way.
void WriteU16(BYTE* p, uint16_t v) { std::memcpy(p, &v, 2); }

// An interface of the filter behind the pin connected to `pin`, referenced,
// or null.
void* DownstreamInterface(CNavOutputPin* pin, REFIID iid) {
    IPin* peer = pin->GetConnected();
    PIN_INFO info{};
    // QueryPinInfo adds a reference to the filter it reports, which is released below. The
    // interface found holds a reference of its own, and the caller must release that one.
    if (!peer || FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) return nullptr;
    void* out = nullptr;
    info.pFilter->QueryInterface(iid, &out);
    info.pFilter->Release();
    return out;
}

}  // namespace

// Starts a new run of time stamps. After a seek m_basePts is the target's time and becomes the
// reference; at -1 the first stamped pack sets it in DeliverPack.
void CDvdVideoSource::ResetDelivery() {
    m_refPts = m_basePts;
    m_pending = 0;
    m_currentPin = nullptr;
}

BOOL CDvdVideoSource::PrepareStreaming() {
    // Leaving stopped, the packs read before the stop were dropped: play
    // again from the position last set, not on from where the reading was.
    if (m_rewind && m_titleSelected)
        Reposition(m_seekStart, m_requestedStop);
    else
        m_end = 0;
    // Has to follow Reposition, which sets the m_basePts taken over here.
    ResetDelivery();
    return TRUE;
}

// Fills one sample with one pack and passes it on. The loop goes round again when DeliverPack
// declines a pack or when the title list moves to its next entry. S_OK means a pack went out; 1
// means the data has ended, and further calls return 1 until m_end is cleared.
HRESULT CDvdVideoSource::ProcessSample(IMediaSample* sample) {
    if (m_end) return 1;
    // Reading has moved on from the position last set, so the next start from stopped must go back
    // to it.
    m_rewind = true;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    // Clears the fields behind the pack, so that nothing from the buffer's earlier use is taken
    // for this pack's.
    std::memset(buffer + TRAILER_LENGTH, 0, kNavBufferSize - TRAILER_LENGTH);
    while (m_context) {
        DvmcPackInfo info{};
        int end = 0;
        if (!DVMC_ReadPack(m_context, &info, buffer, &end)) {
            // `end` tells running out of data from a failed read. The event is sent for the
            // failure alone, but in either case a list goes on to its next entry.
            if (!end) NotifyEvent(DVD_EVENT_READ_FAILED, 0, 0);
            if (!m_listMode || m_listIndex + 1 >= static_cast<int32_t>(m_list.size())) break;
            // Sums the entries up to and including the finished one, so it must come before the
            // index moves. The result is in 90 kHz ticks: ten minutes are 6,000,000,000 units of
            // 100 ns, and times 9 / 1000 that is 54,000,000 ticks.
            m_listOffset = ListDuration(m_listIndex + 1) * 9 / 1000;
            const DvdTitleSelection& next = m_list[++m_listIndex];
            m_basePts = -1;
            ResetDelivery();
            if (FAILED(SelectTitleInt(next.title, next.angle, next.audio, next.subpicture))) break;
            m_segStart = ListDuration(m_listIndex);
            REFERENCE_TIME entryEnd = m_segStart + REFERENCE_TIME(m_title.durationMs) * 10000;
            m_segStop =
                m_requestedStop != -1 && m_requestedStop < entryEnd ? m_requestedStop : entryEnd;
            m_segStop += m_segStart - m_seekStart;
            // Marks the packs that follow as reached by playing on from one title into the next,
            // which makes PreDeliver notify the video decoder.
            m_newTitle = 0;
            continue;
        }
        WriteU16(buffer + TRAILER_LENGTH, 2048);
        WriteU16(buffer + TRAILER_END, 0);
        if (info.hasPts) {
            // Puts the stamp on the list's time line before it is compared with m_stopPts, which
            // is on that line too.
            info.pts += m_listOffset;
            if (m_stopPts != -1 && info.pts > m_stopPts) break;
        }
        if (DeliverPack(sample, info)) return S_OK;
        std::memset(buffer + TRAILER_LENGTH, 0, kNavBufferSize - TRAILER_LENGTH);
    }
    WriteU16(buffer + TRAILER_LENGTH, 0);
    WriteU16(buffer + TRAILER_END, 1);
    m_end = 1;
    return 1;
}

// Sends one pack to its stream's pin, with kind 1 for video, 2 for audio and the rest as
// sub-picture. False means the pack was not sent and the caller should read another into the same
// buffer.
bool CDvdVideoSource::DeliverPack(IMediaSample* sample, const DvmcPackInfo& info) {
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    DWORD bit = info.kind == 1   ? PENDING_VIDEO
                : info.kind == 2 ? PENDING_AUDIO
                                 : PENDING_SUBPICTURE;
    if (info.firstPack) {
        // All three pins get the segment, whichever stream the first pack belongs to. An open stop
        // of -1 is replaced by the pin's duration.
        for (CNavOutputPin* pin : {m_video, m_audio, m_subtitle})
            pin->Seeking()->SetSegment(m_segStart,
                                       m_segStop == -1 ? pin->Seeking()->Duration() : m_segStop);
        // One reference per segment: the first stamped pack sets it.
        if (m_refPts == -1 && info.hasPts) m_refPts = info.pts;
        m_pending |= bit;
    } else if (m_refPts == -1 && info.hasPts) {
        m_refPts = info.pts;
    }
    buffer[TRAILER_KIND] = static_cast<BYTE>(info.kind);
    buffer[TRAILER_TITLE_MOVED] = m_newTitle ? 0 : 1;
    m_currentPin = info.kind == 1 ? m_video : info.kind == 2 ? m_audio : m_subtitle;
    if (info.kind == 4 && info.firstPack) SendSubpictureSettings(info.hasPts);
    // A stream has to start with a stamped pack. Until one arrives its bit stays pending and packs
    // without a stamp are passed over.
    if ((m_pending & bit) && !info.hasPts) return false;
    REFERENCE_TIME time = 0;
    if (info.hasPts) {
        // Turns 90 kHz ticks into units of 100 ns: 9,000 ticks after the reference give 1,000,000,
        // a tenth of a second. After a seek, packs from before the target get negative times.
        time = (info.pts - m_refPts) * 1000 / 9;
        if (info.kind == 1) {
            m_position = time;
            DvdLog("[DVDSourceFilter] Send Video packet, pts = %lld, streamTime = %lld",
                   static_cast<long long>(info.pts), static_cast<long long>(time));
        } else if (info.kind == 2) {
            DvdLog("[DVDSourceFilter] Send Audio packet, pts = %lld, streamTime = %lld",
                   static_cast<long long>(info.pts), static_cast<long long>(time));
        } else if (m_callback) {
            // The record has the tag at byte 0, its own size at 4 and the time at 8; the rest
            // stays zero. It lives on the stack, so the callback must not keep the pointer.
            BYTE record[56] = {};
            DWORD tag = kSubpictureRecordTag, size = sizeof record;
            std::memcpy(record, &tag, 4);
            std::memcpy(record + 4, &size, 4);
            std::memcpy(record + 8, &time, 8);
            m_callback(m_callbackContext, m_callbackValue, record);
        }
    }
    m_currentPin->DeliverSample(time, time + 1, (m_pending & bit) != 0, info.hasPts != 0, sample);
    // Cleared after the delivery, so the pending state goes out with the stream's first pack and
    // not with later ones.
    m_pending &= ~bit;
    return true;
}

// Sets up the decoder behind the subtitle pin at a first pack. The flush is sent in any case, the
// palette and the picture settings when the pack is stamped. Without a connected filter that has
// the property interface, nothing happens.
void CDvdVideoSource::SendSubpictureSettings(bool stamped) {
    auto* props = static_cast<IKsPropertySet*>(DownstreamInterface(m_subtitle, IID_IKsPropertySet));
    if (!props) return;
    props->Set(SubPicPropertySet, SUBPIC_PROPERTY_FLUSH, nullptr, 0, nullptr, 0);
    if (stamped) {
        BYTE palette[64] = {};
        if (DVMC_GetPalette(m_context, palette))
            for (int i = 0; i < 16; ++i) palette[4 * i] = 0;
        props->Set(SubPicPropertySet, SUBPIC_PROPERTY_PALETTE, nullptr, 0, palette, sizeof palette);
        DWORD depth = 2;
        props->Set(SubPicPropertySet, SUBPIC_PROPERTY_PIXEL_DEPTH, nullptr, 0, &depth, 4);
        LONG width = 0, height = 0;
        DvdPictureSize(m_title.videoAttributes, &width, &height);
        // Width in the low half and height in the high half: 720 by 576 becomes 0x024002D0.
        DWORD resolution = DWORD(width & 0xFFFF) | DWORD(height) << 16;
        props->Set(SubPicPropertySet, SUBPIC_PROPERTY_SOURCE_RESOLUTION, nullptr, 0, &resolution,
                   4);
        DWORD decode = 1;
        props->Set(SubPicPropertySet, SUBPIC_PROPERTY_DECODE_FLAG, nullptr, 0, &decode, 4);
    }
    props->Release();
}

// Hook shared by the three pins, with the filter as its context. It returns the length from the
// trailer: 2048 for a pack, 0 for the sample that marks the end. The decoder is notified at the
// first video pack after a list has played on into another title.
LONG CDvdVideoSource::PreDeliver(IMediaSample* sample, void* context) {
    auto* self = static_cast<CDvdVideoSource*>(context);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    uint16_t length = 0;
    std::memcpy(&length, buffer + TRAILER_LENGTH, 2);
    if (sample->IsDiscontinuity() == S_OK && buffer[TRAILER_TITLE_MOVED] &&
        buffer[TRAILER_KIND] == 1) {
        DvdLog("[DVDSourceFilter] DeliverVideoEndOfStream!!!");
        self->NotifyVideoDecoder();
    }
    return length;
}

void CDvdVideoSource::NotifyVideoDecoder() {
    CAutoLock lock(&m_notifyLock);
    auto* notify =
        static_cast<VideoDecoderNotify*>(DownstreamInterface(m_video, IID_VideoDecoderNotify));
    if (!notify) return;
    notify->Notify();
    notify->Release();
}

HRESULT CDvdVideoSource::SeekTo(REFERENCE_TIME start, REFERENCE_TIME stop) {
    HRESULT hr = SeekToLocked(start, stop);
    // A pull loop that ended with the data waits for a request: start it
    // again outside the receive lock, which a running loop waits for.
    if (hr == S_OK && m_State != State_Stopped && m_puller) m_puller->Start();
    return hr;
}

HRESULT CDvdVideoSource::SeekToLocked(REFERENCE_TIME start, REFERENCE_TIME stop) {
    CAutoLock lock(&m_receiveLock);
    // The position is set before the flush, so a seek that fails leaves the queued samples alone.
    HRESULT hr = Reposition(start, stop);
    if (hr != S_OK) return hr;
    BeginFlush();
    EndFlush();
    ResetDelivery();
    return S_OK;
}

// Moves the reading to `start` and sets the segment, stop and reference values that ProcessSample
// and DeliverPack work with. In list mode `start` counts from the beginning of the whole list and
// is first turned into an entry and an offset within it.
HRESULT CDvdVideoSource::Reposition(REFERENCE_TIME start, REFERENCE_TIME stop) {
    DvdLog(
        "[DVDSourceFilter]  CDvdVideoSource::SeekTo, start = %lld(h-ns) %lld(pts), stop = "
        "%lld(h-ns)",
        static_cast<long long>(start), static_cast<long long>(start * 90 / 10000),
        static_cast<long long>(stop));
    if (!m_context || !m_titleSelected) return E_FAIL;
    m_seekStart = start;
    REFERENCE_TIME offset = start;
    int32_t entry = m_listIndex;
    LONGLONG entryStartPts = 0;
    if (m_listMode) {
        REFERENCE_TIME total = ListDuration(m_list.size());
        // The ranges below exclude their end, so a seek to the very end is moved back one unit to
        // fall inside the last entry.
        if (start == total) --start;
        REFERENCE_TIME cumulative = 0;
        entry = -1;
        for (size_t i = 0; i < m_list.size(); ++i) {
            REFERENCE_TIME length =
                REFERENCE_TIME(m_context->titles[m_list[i].title].durationMs) * 10000;
            // With entries of 10 and 20 minutes, a start of 15 minutes gives entry 1, an offset of
            // 5 minutes and an entryStartPts of 54,000,000 ticks.
            if (start >= cumulative && start < cumulative + length) {
                entry = static_cast<int32_t>(i);
                offset = start - cumulative;
                entryStartPts = cumulative * 9 / 1000;
                m_segStart = start;
                REFERENCE_TIME end = cumulative + length;
                m_segStop = stop != -1 && stop < end ? stop : end;
                m_requestedStop = stop;
                break;
            }
            cumulative += length;
        }
        if (entry < 0) return E_NOTIMPL;
        // Selecting is needed just when the target lies in another entry than the current one.
        if (entry != m_listIndex) {
            const DvdTitleSelection& s = m_list[entry];
            if (FAILED(SelectTitleInt(s.title, s.angle, s.audio, s.subpicture))) return E_FAIL;
        }
    } else {
        if (start == REFERENCE_TIME(m_title.durationMs) * 10000) --start;
        m_segStart = start;
        m_segStop = stop;
        m_requestedStop = stop;
        offset = start;
    }
    if (DVMC_Seek(m_context, static_cast<uint32_t>(offset / 10000)) != 0) {
        NotifyEvent(DVD_EVENT_SEEK_FAILED, 0, 0);
        // Ends the data after a failed seek; m_rewind makes the next start from stopped try the
        // position again.
        m_end = 1;
        m_rewind = true;
        return S_FALSE;
    }
    m_rewind = false;
    // Reading goes on for two seconds past the stop. A stop at 10 s gives (100,000,000 +
    // 20,000,000) * 90 / 10000 = 1,080,000 ticks, which is 12 s.
    m_stopPts = stop != -1 ? (stop + 20000000) * 90 / 10000 : -1;
    m_end = 0;
    if (m_listMode) {
        m_listIndex = entry;
        m_listOffset = entryStartPts;
    }
    // A seek does not count as playing on into a title, so PreDeliver sends no notification for
    // it.
    m_newTitle = 1;
    // The reading starts at the key picture before the target: times count
    // from the target, which is where the segment starts.
    m_basePts = start * 9 / 1000;
    return S_OK;
}
