/*
 * Cuts AMR, AAC and LATM payloads into single frames, without copying: each frame returned points
 * into the packet. SetCodecData fills the track's stream record, and for AMR it also picks the
 * framing mode, so until it has run with mode 1 no AMR frame comes out. GetFrame is called
 * repeatedly on one packet, each time at the bytes the previous call left. For AMR and AAC the
 * call with newPacket set reads the list of frames at the front, and later calls look up their
 * frame in it by frameIndex. LATM needs no list, as a length stands before each frame.
 */
#include <cstring>

#include "rtpengine/depacketisers.h"
#include "rtpengine/rtp_trace.h"

namespace rtp {

namespace {

// Stream times count in units of 100 ns.
constexpr LONGLONG kUnitsPerSecond = 10000000;

}  // namespace

// --- AMR ---------------------------------------------------------------

CAMRTrack::CAMRTrack(int streamType, const TrackBindings& b)
    : CRTPEStreamTrack(streamType, kAudioRing, kAudioWarning, b.shouldWaitRTCP, b.ringNotifier,
                       b.notifier, b.helper) {}

// Sizes are whole bytes, with the speech bits rounded up and the TOC byte left out. The type field
// has four bits, so types 10 to 15 can arrive too; they give 0, and such a frame has no speech
// bytes.
DWORD CAMRTrack::SpeechFrameSize(int streamType, int frameType) {
    static const BYTE kNb[10] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0};
    static const BYTE kWb[10] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5};
    if (frameType < 0 || frameType > 9) return 0;
    return streamType == STREAM_TYPE_AMR_WB ? kWb[frameType] : kNb[frameType];
}

HRESULT CAMRTrack::SetCodecData(const void* record, DWORD size) {
    if (!record) return E_POINTER;
    // The pointer carries no type, so the exact record size is the only check before the cast. The
    // AAC and LATM tracks do the same.
    if (size != sizeof(AmrCodecRecord)) return E_FAIL;
    const auto* r = static_cast<const AmrCodecRecord*>(record);
    m_nAMROctetAlignMode = r->octetAlign;
    RtpTrace(4,
             "CAMRTrack::SetCodecData( m_nAMROctetAlignMode = %d, nChannel = %d, nSamplesPerSec = "
             "%d ) is called.\n",
             r->octetAlign, r->channels, r->sampleRate);
    // The record is created once, so a second call overwrites the values in place.
    RtpStreamInfo* info = EnsureStreamInfo();
    if (!info) return E_OUTOFMEMORY;
    info->channels = static_cast<WORD>(r->channels);
    info->samplesPerSec = static_cast<DWORD>(r->sampleRate);
    info->bitsPerSample = 16;
    return S_OK;
}

HRESULT CAMRTrack::GetFrame(const BYTE* data, DWORD* remaining, const BYTE** frame,
                            DWORD* frameLength, const BYTE** extra, DWORD* extraLength, bool, bool,
                            FrameState* state) {
    *extra = nullptr;
    *extraLength = 0;
    if (m_nAMROctetAlignMode == 1)
        return GetFrameForOctetAlignment(data, remaining, frame, frameLength, extra, extraLength,
                                         state);
    if (m_nAMROctetAlignMode == 0) {
        RtpTrace(
            2, "ERROR, In CAMRTrack::GetFrame(), AMR_BANDWIDTH_EFFICIENT_MODE is not supported.\n");
        return E_FAIL;
    }
    // Other modes cut nothing. A negative one answers S_OK with no frame, and one above 1 becomes
    // the status itself, so mode 2 returns 2.
    return static_cast<HRESULT>(m_nAMROctetAlignMode < 0 ? S_OK : m_nAMROctetAlignMode);
}

// Layout is the CMR byte, the TOC bytes, then the speech of each frame in the same order. The TOC
// list and its count live in the track, not in the state, so all frames of a packet must be cut
// before the next new packet resets them. Example: TOC bytes 0xBC and 0x3C list two narrowband
// frames of type 7, so the payload is 1 + 2 + 2 x 31 = 65 bytes.
HRESULT CAMRTrack::GetFrameForOctetAlignment(const BYTE* data, DWORD* remaining, const BYTE** frame,
                                             DWORD* frameLength, const BYTE** extra,
                                             DWORD* extraLength, FrameState* state) {
    DWORD left = *remaining;
    const BYTE* p = data;
    if (state->newPacket) {
        m_nFrameCountForCompoundPayload = 0;
        if (left < 2) return S_OK;  // CMR and at least one TOC byte
        ++p;
        --left;
        // TOC bytes: each with the F bit announces another.
        while (left > 0 && (m_nFrameCountForCompoundPayload > 0 || (p[0] & 0x80))) {
            // Tested before the store, so at most 5599 entries are kept and m_toc is not overrun.
            if (m_nFrameCountForCompoundPayload >= FRAME_ARRAY_SIZE - 1) {
                RtpTrace(
                    2,
                    "In CAMRTrack::GetFrameForOctetAlignment() return E_FAIL, "
                    "m_nFrameCountForCompoundPayload = %u is Large then FRAME_ARRAY_SIZE(%u).\n",
                    m_nFrameCountForCompoundPayload, FRAME_ARRAY_SIZE);
                return E_FAIL;
            }
            const BYTE toc = p[0];
            m_toc[m_nFrameCountForCompoundPayload++] = toc;
            ++p;
            --left;
            if (!(toc & 0x80)) break;
        }
        // The first TOC byte had its F bit clear, so the loop stored nothing and p still points at
        // it. This frame goes out with its TOC byte in front and no extra, while listed frames
        // carry theirs in extra. A narrowband TOC of 0x3C is type 7, giving 1 + 31 = 32 bytes.
        if (m_nFrameCountForCompoundPayload == 0) {
            // One frame: the TOC byte and its speech bytes.
            const DWORD size = 1 + SpeechFrameSize(m_nStreamType, (p[0] >> 3) & 0x0F);
            if (size > left) return S_OK;
            *frame = p;
            *frameLength = size;
            *remaining = 0;
            // A time of zero or less counts as no time; the flag is only set here, not cleared.
            if (m_llCurTimestamp > 0) bHasPTS = 1;
            return S_OK;
        }
        if (m_nFrameCountForCompoundPayload > 0 &&
            (m_toc[m_nFrameCountForCompoundPayload - 1] & 0x80))
            return S_OK;  // the TOC list runs past the payload
    }
    const DWORD index = state->frameIndex;
    if (index >= FRAME_ARRAY_SIZE - 1) {
        RtpTrace(2,
                 "In CAMRTrack::GetFrameForOctetAlignment() return E_FAIL, pFrame->ulIndex = %u is "
                 "Large then FRAME_ARRAY_SIZE(%u).\n",
                 index, FRAME_ARRAY_SIZE);
        return E_FAIL;
    }
    if (index >= m_nFrameCountForCompoundPayload) {
        *remaining = 0;  // bytes beyond the listed frames are not used
        return S_OK;
    }
    const BYTE toc = m_toc[index];
    const DWORD size = SpeechFrameSize(m_nStreamType, (toc >> 3) & 0x0F);
    // A frame cut off by the packet end is not delivered; those before it already were.
    if (size > left) return S_OK;
    *frame = p;
    *frameLength = size;
    *extra = &m_toc[index];
    *extraLength = 1;
    *remaining = left - size;
    // Whatever follows the last listed frame is discarded, so the packet ends here.
    if (index + 1 >= m_nFrameCountForCompoundPayload) *remaining = 0;
    return S_OK;
}

// --- AAC (mpeg4-generic, AAC-hbr) ----------------------------------------

CAACTrack::CAACTrack(const TrackBindings& b)
    : CRTPEStreamTrack(STREAM_TYPE_AAC, kAudioRing, kAudioWarning, b.shouldWaitRTCP, b.ringNotifier,
                       b.notifier, b.helper) {}

HRESULT CAACTrack::SetCodecData(const void* record, DWORD size) {
    if (!record) return E_POINTER;
    if (size != sizeof(AacCodecRecord)) return E_FAIL;
    const auto* r = static_cast<const AacCodecRecord*>(record);
    RtpStreamInfo* info = EnsureStreamInfo();
    if (!info) return E_OUTOFMEMORY;
    info->channels = static_cast<WORD>(r->channels);
    info->samplesPerSec = static_cast<DWORD>(r->sampleRate);
    info->bitsPerSample = 0;
    // The bytes are copied, so the caller's buffer need not outlive the call. Without a config the
    // call still succeeds and codecData stays as it was.
    if (r->config && r->configLength)
        info->codecData.assign(r->config, r->config + r->configLength);
    return S_OK;
}

HRESULT CAACTrack::GetFrame(const BYTE* data, DWORD* remaining, const BYTE** frame,
                            DWORD* frameLength, const BYTE** extra, DWORD* extraLength, bool, bool,
                            FrameState* state) {
    *extra = nullptr;
    *extraLength = 0;
    DWORD left = *remaining;
    const BYTE* p = data;
    if (state->newPacket) {
        if (left < 2) return RTP_ERROR_MORE_DATA;
        // The leading 16-bit field gives the length of the unit headers in bits, so 0x0010 means 2
        // bytes, one header.
        const DWORD headerBytes = static_cast<DWORD>(p[0] << 8 | p[1]) / 8;
        p += 2;
        left -= 2;
        if (left < headerBytes) {
            RtpTrace(3,
                     "########Packetdemux Parse AAC RTP Packet LOST, RTP Len is not "
                     "enough222########\n");
            return RTP_ERROR_MORE_DATA;
        }
        // Each header takes two bytes. The remainder keeps the count within the 256 entries of
        // units; exactly 256 headers become 0, which drops the packet below.
        const DWORD count = (headerBytes / 2) % 256;
        DWORD total = 0;
        for (DWORD i = 0; i < count; ++i) {
            const WORD h = static_cast<WORD>(p[2 * i] << 8 | p[2 * i + 1]);
            // The upper 13 bits are the size and the lower 3 the index: 0x0BF8 gives 383 bytes,
            // index 0.
            state->units[i].size = static_cast<WORD>(h >> 3);
            state->units[i].index = static_cast<BYTE>(h & 7);
            total += state->units[i].size;
        }
        state->unitCount = count;
        p += headerBytes;
        left -= headerBytes;
        // Sizes that reach past the packet drop the packet.
        if (count == 0 || total > left) return S_OK;
    }
    // One access unit per frame, each 1024 samples after the one before.
    const DWORD index = state->frameIndex;
    if (index >= state->unitCount) {
        *remaining = 0;
        return S_OK;
    }
    const DWORD size = state->units[index].size;
    if (size > left) return S_OK;
    // Unit 0 keeps the time already set for the packet. Later ones are computed from the packet
    // time, not from the unit before, so rounding does not add up: at a clock of 48000, unit 3
    // lies 640000 units on, where three rounded steps of 213333 would give 639999. ClockRate must
    // not be 0.
    if (index > 0)
        m_llCurTimestamp = m_llPacketTimestamp +
                           static_cast<LONGLONG>(index) * 1024 * kUnitsPerSecond / ClockRate();
    if (m_llCurTimestamp > 0) bHasPTS = 1;
    *frame = p;
    *frameLength = size;
    *remaining = index + 1 >= state->unitCount ? 0 : left - size;
    return S_OK;
}

// --- LATM (MP4A-LATM) ------------------------------------------------------

CMP4AudioTrack::CMP4AudioTrack(const TrackBindings& b)
    : CRTPEStreamTrack(STREAM_TYPE_LATM, kAudioRing, kAudioWarning, b.shouldWaitRTCP,
                       b.ringNotifier, b.notifier, b.helper) {}

// Accepts only audioMuxVersion 0 with one program and one layer, both counts being stored minus
// one. The fields before the AudioSpecificConfig then take 15 bits, so it starts at the last bit
// of the second byte.
std::vector<BYTE> CMP4AudioTrack::ParseStreamMuxConfig(const BYTE* bytes, DWORD size) {
    RtpTrace(4, "CMP4AudioTrack::ParseStreamMuxConfig( dwStreamMuxConfigSize = %u ) is called.\n",
             size);
    std::vector<BYTE> asc;
    if (!bytes || size < 4) {
        RtpTrace(2,
                 "In CMP4AudioTrack::ParseStreamMuxConfig(), dwStreamMuxConfigSize = %u which is "
                 "invalid. \n",
                 size);
        return asc;
    }
    if (bytes[0] & 0x80) {
        RtpTrace(2, "In CMP4AudioTrack::ParseStreamMuxConfig(), audioMuxVersion = 1(!= 0)\n");
        return asc;
    }
    const int numProgram = bytes[1] >> 4, numLayer = (bytes[1] >> 1) & 7;
    if (numProgram || numLayer) {
        RtpTrace(2,
                 "In CMP4AudioTrack::ParseStreamMuxConfig(), numProgram = %d  or numLayer = %d( != "
                 "0, is invalid )\n",
                 numProgram, numLayer);
        return asc;
    }
    // The exact end of the config is not worked out, so the result also holds the mux fields that
    // follow it.
    asc.resize(size - 2);
    // Each output byte joins the lowest bit of one input byte to the upper seven of the next.
    // Input 40 00 24 20 yields 12 10. The last read is bytes[size - 1], still inside the input.
    for (DWORD i = 0; i < size - 2; ++i)
        asc[i] = static_cast<BYTE>(bytes[1 + i] << 7 | bytes[2 + i] >> 1);
    return asc;
}

HRESULT CMP4AudioTrack::SetCodecData(const void* record, DWORD size) {
    if (!record) return E_POINTER;
    if (size != sizeof(LatmCodecRecord)) return E_FAIL;
    const auto* r = static_cast<const LatmCodecRecord*>(record);
    RtpStreamInfo* info = EnsureStreamInfo();
    if (!info) return E_OUTOFMEMORY;
    info->channels = static_cast<WORD>(r->channels);
    info->samplesPerSec = static_cast<DWORD>(r->sampleRate);
    info->bitsPerSample = 0;
    // An unusable StreamMuxConfig leaves codecData empty, and the call still returns S_OK.
    info->codecData = ParseStreamMuxConfig(r->streamMuxConfig, r->length);
    // Only guards the four bytes traced; shorter configs are stored all the same.
    if (info->codecData.size() >= 4)
        RtpTrace(4,
                 "In CMP4AudioTrack::SetCodecData(), dwAudioCodecDataSize = %zu. pbCodecData[0] = "
                 "0x%x, pbCodecData[1] = 0x%x, pbCodecData[2] = 0x%x, pbCodecData[3] = 0x%x\n",
                 info->codecData.size(), info->codecData[0], info->codecData[1], info->codecData[2],
                 info->codecData[3]);
    return S_OK;
}

HRESULT CMP4AudioTrack::GetFrame(const BYTE* data, DWORD* remaining, const BYTE** frame,
                                 DWORD* frameLength, const BYTE** extra, DWORD* extraLength, bool,
                                 bool, FrameState*) {
    *extra = nullptr;
    *extraLength = 0;
    DWORD left = *remaining;
    const BYTE* p = data;
    DWORD length = 0;
    // The length is the sum of the bytes up to and including the first that is not 255: FF 2D
    // gives 255 + 45 = 300, and FF 00 gives 255. If the payload ends before such a byte, there is
    // no frame.
    for (;;) {
        if (left == 0) return S_OK;
        const BYTE b = *p++;
        --left;
        length += b;
        if (b != 255) break;
    }
    // A length reaching past the packet is cut to what is there, so the shortened frame is still
    // delivered and uses up the payload.
    if (length > left) length = left;
    if (m_llCurTimestamp > 0) bHasPTS = 1;
    *frame = p;
    *frameLength = length;
    *remaining = left - length;
    return S_OK;
}

}  // namespace rtp
