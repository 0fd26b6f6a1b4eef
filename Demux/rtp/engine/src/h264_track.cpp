/*
 * Turns H.264 RTP payloads into NAL units for the base track, which calls GetFrame repeatedly
 * until a packet is used up. A unit's first piece comes with a 5-byte prefix, start code plus NAL
 * header, and Deliverable reads that prefix to hold slices back until an SPS or IDR unit has
 * passed. Picture size comes from the first SPS that parses, whether given to SetCodecData or
 * found in the stream by ParseHeader.
 */
#include <cstring>

#include "rtpengine/depacketisers.h"
#include "rtpengine/rtp_trace.h"

namespace rtp {

namespace {

enum NalKind : int {
    NAL_SLICE = 1,
    NAL_PARTITION_C = 4,
    NAL_IDR = 5,
    NAL_SPS = 7,
    NAL_STAP_A = 24,
    NAL_FU_A = 28
};

}  // namespace

CH264Track::CH264Track(const TrackBindings& b)
    : CRTPEStreamTrack(STREAM_TYPE_H264, kVideoRing, kVideoWarning, b.shouldWaitRTCP,
                       b.ringNotifier, b.notifier, b.helper) {}

void CH264Track::TakeSps(const SpsInfo& sps) {
    if (m_pRTPStreamInfo) return;  // never replaced
    RtpStreamInfo* info = EnsureStreamInfo();
    if (!info) return;
    info->width = sps.width;
    info->height = sps.height;
    info->aspectX = sps.aspectX;
    info->aspectY = sps.aspectY;
    info->frameDuration = sps.frameDuration;
}

HRESULT CH264Track::SetCodecData(const void* record, DWORD size) {
    if (!record) return E_POINTER;
    SpsInfo sps;
    HRESULT hr = ParseSps(static_cast<const BYTE*>(record), size, &sps);
    if (hr == S_OK) TakeSps(sps);
    return hr;
}

// Expects a unit behind a 4-byte start code, as GetFrame's prefix supplies it. Parsing starts
// after that code, so 4 is added to the end offset to make it count from data again.
HRESULT CH264Track::ParseHeader(const BYTE* data, DWORD length, DWORD* end) {
    if (!data) return E_POINTER;
    if (length < 4) return RTP_ERROR_MORE_DATA;
    SpsInfo sps;
    HRESULT hr = ParseSps(data + 4, length - 4, &sps);
    if (hr != S_OK) return hr;
    if (end) *end = 4 + sps.end;
    TakeSps(sps);
    return S_OK;
}

bool CH264Track::Deliverable(const BYTE* extra, DWORD extraLength) {
    // Only a unit's first piece carries the start code and NAL header;
    // the fragments behind it share its fate.
    if (extra && extraLength == 5) {
        const int type = extra[4] & 0x1F;
        if (type == NAL_SPS || type == NAL_IDR) m_bJoined = true;
        // Until the track has joined, types 1 to 4 are held back, since they may refer to pictures
        // that were never received; others, such as a PPS (8), pass.
        m_bUnitPasses = m_bJoined || type < NAL_SLICE || type > NAL_PARTITION_C;
    }
    return m_bUnitPasses;
}

void CH264Track::Reset() {
    CRTPEStreamTrack::Reset();
    m_bJoined = m_bUnitPasses = false;
}

HRESULT CH264Track::GetFrame(const BYTE* data, DWORD* remaining, const BYTE** frame,
                             DWORD* frameLength, const BYTE** extra, DWORD* extraLength, bool, bool,
                             FrameState* state) {
    *extra = nullptr;
    *extraLength = 0;
    const BYTE* p = data;
    DWORD left = *remaining;
    int type = state->payloadKind;
    BYTE header = 0;
    // Only the first call for a packet sees the payload header. Later calls, which STAP-A needs,
    // start at the next size field and take the type from payloadKind.
    if (state->newPacket) {
        if (left < 1) return S_OK;
        header = p[0];
        type = header & 0x1F;
        state->payloadKind = type;
        ++p;
        --left;
    }
    if (type >= 1 && type <= 23) {
        *frame = p;
        *frameLength = left;
        left = 0;
        state->frameComplete = true;
    } else if (type == NAL_STAP_A) {
        // Returning with *frame still null makes CutPayload drop the rest of the packet.
        if (left < 2) {
            RtpTrace(3,
                     "########Packetdemux Parse Video RTP Packet LOST: Nalu Type is STAP-A, Len is "
                     "not enough111########\n");
            return S_OK;
        }
        const DWORD size = static_cast<DWORD>(p[0] << 8 | p[1]);
        if (left - 2 < size) {
            RtpTrace(3,
                     "########Packetdemux Parse Video RTP Packet LOST: Nalu Type is STAP-A, Len is "
                     "not enough222########\n");
            return S_OK;
        }
        if (size == 0) {
            RtpTrace(3,
                     "########Packetdemux Parse Video RTP Packet LOST: Nalu Type is STAP-A, Len is "
                     "not enough333########\n");
            return S_OK;
        }
        // The size includes the NAL header, which travels in the prefix instead: size 5 gives a
        // 4-byte frame and uses up 7 bytes.
        header = p[2];
        *frame = p + 3;
        *frameLength = size - 1;
        left -= 2 + size;
        p += 2 + size;
        state->frameComplete = true;
    } else if (type == NAL_FU_A) {
        if (!state->newPacket || left < 1) return S_OK;  // a one-byte FU-A has no header
        const BYTE fu = p[0];
        // Rebuilds the NAL header from the upper bits of the indicator and the type in the FU
        // header: 0x7C and 0x85 give 0x65, an IDR unit.
        header = static_cast<BYTE>((data[0] & 0xE0) | (fu & 0x1F));
        *frame = p + 1;
        *frameLength = left - 1;
        left = 0;
        if (fu & 0x40) state->frameComplete = true;
        if (!(fu & 0x80)) {
            *remaining = left;
            return S_OK;  // a fragment goes on without start code
        }
    } else {
        if (type >= 25 && type <= 27)
            RtpTrace(2,
                     "ERROR, In CH264Track::GetFrame(), nal_unit_type = %d is not supported now.\n",
                     type);
        else if (type == 29)
            RtpTrace(2,
                     "ERROR, In CH264Track::GetFrame(), nal_unit_type = 29(FU-B) is not supported "
                     "now.\n");
        else
            RtpTrace(2, "ERROR, In CH264Track::GetFrame(), nal_unit_type = %d is undefined.\n",
                     type);
        return S_OK;
    }
    const int nalType = header & 0x1F;
    // Parameter sets (7 and 8) go out without a time; other units get one. At time 0 the flag
    // stays as GetTimeStamp left it.
    if (m_llCurTimestamp > 0) bHasPTS = (nalType == 7 || nalType == 8) ? 0 : 1;
    static const BYTE kStart[4] = {0, 0, 0, 1};
    // The prefix is a member because *extra must outlive this call; the next unit overwrites it.
    std::memcpy(m_prefix, kStart, 4);
    m_prefix[4] = header;
    *extra = m_prefix;
    *extraLength = 5;
    *remaining = left;
    RtpTrace(5, "Packetdemux: In CH264Track::GetFrame(), NALU type = %d.\n", nalType);
    return S_OK;
}

}  // namespace rtp
