// Byte builders for RTP and RTCP packets, and a notifier that records the
// frames a track hands on.
#pragma once

#include <string>
#include <vector>

#include "rtpengine/rtp_parser.h"

namespace rtptest {

using Bytes = std::vector<BYTE>;

// An RTP packet: version 2, the payload type and marker given.
Bytes RtpPacket(WORD sequence, DWORD timestamp, const Bytes& payload, int payloadType = 96);
// A sender report: NTP seconds and fraction, RTP time stamp.
Bytes SenderReport(DWORD ntpSeconds, DWORD ntpFraction, DWORD rtpTime, int reportBlocks = 0);

struct Frame {
    Bytes bytes;  // extra then frame
    int extraLength = 0;
    LONGLONG pts = 0;
    bool hasPts = false;
};

class RecordingNotifier : public rtp::IRTPEStreamTrackNotifier, public rtp::IRTPTrackNotifier {
public:
    HRESULT NotifySendData(const BYTE* frame, DWORD length, const BYTE* extra, DWORD extraLength,
                           LONGLONG pts, BOOL hasPts, int) override;
    HRESULT NotifyEOS(int) override {
        ++ends;
        return S_OK;
    }
    HRESULT Resume() override {
        ++resumes;
        return S_OK;
    }
    HRESULT NotifyEvent(LONG code, LONG_PTR, LONG_PTR) override {
        events.push_back(code);
        return S_OK;
    }
    std::vector<Frame> frames;
    std::vector<LONG> events;
    int ends = 0;
    int resumes = 0;
};

}  // namespace rtptest
