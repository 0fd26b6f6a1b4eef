/*
 * Lays out RTP packets and RTCP sender reports byte by byte in network order, and gathers the
 * frames a track hands on into a list the tests compare afterwards.
 */
#include "rtp_bytes.h"

namespace rtptest {

namespace {

void Put32(Bytes* b, DWORD v) {
    for (int s = 24; s >= 0; s -= 8) b->push_back(static_cast<BYTE>(v >> s));
}

}  // namespace

Bytes RtpPacket(WORD sequence, DWORD timestamp, const Bytes& payload, int payloadType) {
    // 0x80 is version 2 without padding, extension or CSRCs; the mask keeps the marker bit clear.
    Bytes b = {0x80, static_cast<BYTE>(payloadType & 0x7F), static_cast<BYTE>(sequence >> 8),
               static_cast<BYTE>(sequence)};
    Put32(&b, timestamp);
    Put32(&b, 0x12345678);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes SenderReport(DWORD ntpSeconds, DWORD ntpFraction, DWORD rtpTime, int reportBlocks) {
    // RTCP counts its length in 32-bit words less one: 28 bytes give 6, and one report block of 24
    // bytes makes it 12.
    Bytes b = {static_cast<BYTE>(0x80 | reportBlocks), 200, 0,
               static_cast<BYTE>(6 + 6 * reportBlocks)};
    Put32(&b, 0x12345678);
    Put32(&b, ntpSeconds);
    Put32(&b, ntpFraction);
    Put32(&b, rtpTime);
    Put32(&b, 10);
    Put32(&b, 1000);
    for (int i = 0; i < 6 * reportBlocks; ++i) Put32(&b, 0);
    return b;
}

HRESULT RecordingNotifier::NotifySendData(const BYTE* frame, DWORD length, const BYTE* extra,
                                          DWORD extraLength, LONGLONG pts, BOOL hasPts, int) {
    Frame f;
    if (extra) f.bytes.assign(extra, extra + extraLength);
    f.extraLength = extra ? static_cast<int>(extraLength) : 0;
    f.bytes.insert(f.bytes.end(), frame, frame + length);
    f.pts = pts;
    f.hasPts = hasPts != 0;
    frames.push_back(f);
    return S_OK;
}

}  // namespace rtptest
