// A track of RTP and RTCP packets: every packet stored whole in the byte
// ring with a record of where it lies; the puller reads them in order, times
// them from the sender reports and cuts frames through the depacketiser.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rtpengine/rtp_ring.h"

namespace rtp {

// Stream types of the tracks (and of the pins they feed).
enum StreamType : int {
    STREAM_TYPE_H264 = 101,
    STREAM_TYPE_AMR = 201,
    STREAM_TYPE_AMR_WB = 202,
    STREAM_TYPE_AAC = 203,
    STREAM_TYPE_LATM = 205,
};
inline bool IsVideoType(int type) { return type >= 100 && type <= 199; }
inline bool IsAudioType(int type) { return type >= 200 && type <= 299; }

// Data types of the session library's callback.
enum RtpDataType : unsigned {
    RTP_DATA_VIDEO_RTP = 0x01010000u,
    RTP_DATA_AUDIO_RTP = 0x02010000u,
    RTP_DATA_VIDEO_RTCP = 0x01020000u,
    RTP_DATA_AUDIO_RTCP = 0x02020000u,
};

constexpr HRESULT RTP_ERROR_MORE_DATA = 234;
constexpr DWORD kPacketBufferSize = 71680;

// The filter side of a packet track.
class IRTPEStreamTrackNotifier {
public:
    virtual HRESULT NotifySendData(const BYTE* frame, DWORD length, const BYTE* extra,
                                   DWORD extraLength, LONGLONG pts, BOOL hasPts,
                                   int streamType) = 0;
    virtual HRESULT NotifyEOS(int streamType) = 0;

protected:
    ~IRTPEStreamTrackNotifier() = default;
};

// The parser's base time, shared by its tracks.
class IRTPEStreamTrackHelper {
public:
    virtual void SetBaseRefPTS(LONGLONG pts) = 0;
    virtual LONGLONG GetBaseRefPTS() = 0;
    virtual bool IsBaseRefPTSSet() = 0;

protected:
    ~IRTPEStreamTrackHelper() = default;
};

struct PacketInfo {
    LONGLONG llPacketIndex = 0;
    LONGLONG llPosition = 0;
    DWORD dwPacketLength = 0;
    bool bIsRTCPPacket = false;
};

// What a depacketiser keeps between the frames of one packet.
struct FrameState {
    int payloadKind = 0;
    bool frameComplete = false;
    bool newPacket = false;
    DWORD frameIndex = 0;
    struct AccessUnit {
        WORD size = 0;
        BYTE index = 0;
    } units[256];
    DWORD unitCount = 0;
};

// Codec information of a track: the audio head, or the video values.
struct RtpStreamInfo {
    WORD channels = 0;
    DWORD samplesPerSec = 0;
    WORD bitsPerSample = 0;
    std::vector<BYTE> codecData;
    LONG aspectX = 0, aspectY = 0, width = 0, height = 0;
    LONGLONG frameDuration = 0;
};

struct RtpHeader {
    int version = 0;
    bool padding = false, extension = false, marker = false;
    int csrcCount = 0;
    int payloadType = 0;
    WORD sequenceNumber = 0;
    DWORD timestamp = 0;
    DWORD ssrc = 0;
    DWORD payloadLength = 0;  // what is left behind the header, padding excluded
};

class CRTPEStreamTrack : public CRTPTrack {
public:
    CRTPEStreamTrack(int streamType, LONGLONG capacity, LONGLONG warning, bool shouldWaitRTCP,
                     IRTPTrackNotifier* ringNotifier, IRTPEStreamTrackNotifier* notifier,
                     IRTPEStreamTrackHelper* helper);
    ~CRTPEStreamTrack() override;

    // Stores one packet with its record.
    int ReceiveData(const BYTE* data, int bytesCount) override {
        return Receive(data, bytesCount, false);
    }
    int Receive(const BYTE* data, int bytesCount, bool isRTCP);

    // One packet, one step: S_OK, or why the step ended.
    HRESULT Process(bool first);
    // Codec information from the stream when the description gave none;
    // gives up after `limitMs` without enough packets.
    HRESULT InitStreamInfo(DWORD limitMs);
    virtual void Reset();

    // The depacketiser's part.
    virtual HRESULT SetCodecData(const void* record, DWORD size) = 0;
    virtual DWORD GetMaxFrameSize() = 0;
    virtual HRESULT ParseHeader(const BYTE* data, DWORD length, DWORD* end) = 0;
    // Cuts the next frame at `data` (remaining bytes in, bytes left behind
    // the frame out). No frame: *frame stays null and the packet ends.
    virtual HRESULT GetFrame(const BYTE* data, DWORD* remaining, const BYTE** frame,
                             DWORD* frameLength, const BYTE** extra, DWORD* extraLength, bool peek,
                             bool first, FrameState* state) = 0;
    // False: the frame is dropped, not delivered (a stream joined where its
    // frames cannot be decoded yet).
    virtual bool Deliverable(const BYTE* extra, DWORD extraLength) {
        (void)extra;
        (void)extraLength;
        return true;
    }

    HRESULT ReadOneRTPPacket(BYTE* buffer, DWORD* length, LONGLONG index, bool* isRTCP,
                             bool consume, DWORD limitMs = INFINITE_WAIT);
    HRESULT ParseRTPHeader(const BYTE* packet, RtpHeader* header, DWORD length,
                           DWORD* headerLength);
    HRESULT ParseRTCPPacket(DWORD length, const BYTE* packet);
    HRESULT GetTimeStamp(DWORD rtpTimeStamp, LONGLONG* out, bool setBase);

    void SetForceQuit(bool quit) { m_bForceQuit = quit; }
    void SetShouldWaitRTCP(bool wait) { m_bShouldWaitRTCP = wait; }
    // Every stored packet also appended to a file per track and kind.
    void SetDumpInputStream(bool dump) { m_bDumpInputStream = dump; }
    bool ShouldWaitRTCP() const { return m_bShouldWaitRTCP; }
    bool EndNotified() const { return m_bEOSNotified; }
    int StreamType() const { return m_nStreamType; }
    const RtpStreamInfo* StreamInfo() const { return m_pRTPStreamInfo.get(); }
    LONGLONG CurTimestamp() const { return m_llCurTimestamp; }
    // Clock rate of the RTP time stamps.
    DWORD ClockRate() const;

    static constexpr DWORD INFINITE_WAIT = 0xFFFFFFFFu;

protected:
    // The codec information, created once.
    RtpStreamInfo* EnsureStreamInfo();

    const int m_nStreamType;
    std::unique_ptr<RtpStreamInfo> m_pRTPStreamInfo;
    IRTPEStreamTrackNotifier* m_pTrackNotifier;
    IRTPEStreamTrackHelper* m_pHelper;
    FrameState m_frame;
    LONGLONG m_llCurTimestamp = 0;
    LONGLONG m_llPacketTimestamp = 0;  // of the packet being cut
    int bHasPTS = 0;

private:
    // Takes one frame of a payload; anything but S_OK ends the cutting.
    using FrameTaker = std::function<HRESULT(const BYTE* frame, DWORD length, const BYTE* extra,
                                             DWORD extraLength)>;
    // Every frame of one payload to `take`: S_OK when used up, else why not.
    HRESULT CutPayload(const BYTE* at, DWORD remaining, bool peek, bool first, FrameState* state,
                       const FrameTaker& take);
    bool WaitStored(LONGLONG index, DWORD limitMs, HRESULT* failure);
    bool EndIfDrained();

    std::unique_ptr<BYTE[]> m_pPacket;
    LONGLONG m_llPacketIndex = 0;   // next to store
    LONGLONG m_llProcessIndex = 0;  // next to process
    LONGLONG m_llPeekIndex = 0;     // next to peek
    // Lock order: receive (a stored packet and its record stay together),
    // the ring's writer lock, then the list lock.
    std::mutex m_ReceiveLock;
    std::mutex m_ListLock;
    std::vector<PacketInfo> m_PacketInfoList;
    std::atomic<bool> m_bEOSNotified{false};
    std::atomic<bool> m_bForceQuit{false};
    std::atomic<bool> m_bShouldWaitRTCP;
    bool m_bIsRTCPReceived = false;
    // The last sender report, or the first packet's time while there is none.
    bool m_bAnchored = false;
    bool m_bAnchorFromReport = false;
    LONGLONG m_llAnchorTime = 0;  // 100 ns
    DWORD m_dwAnchorRtp = 0;
    LONGLONG m_llAnchorShift = 0;
    DWORD m_dwRTPSequenceNumber = 0xFFFFFFFFu;
    bool m_bDumpInputStream = false;
};

}  // namespace rtp
