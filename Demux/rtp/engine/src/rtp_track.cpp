/*
 * Takes one track's RTP and RTCP packets from arrival to finished frames. Receive puts the bytes
 * in the ring and queues a record with position, length and kind. Process reads the next record,
 * lets sender reports set the clock, parses the RTP header and has CutPayload split the payload
 * through the subclass's GetFrame, sending the pieces to the notifier. InitStreamInfo reads ahead
 * over the same records without consuming them, so it belongs before the first Process.
 * m_llPacketIndex, m_llProcessIndex and m_llPeekIndex are the next packet to store, to process and
 * to peek at.
 */
#include "rtpengine/rtp_track.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "rtpengine/dump_file.h"
#include "rtpengine/rtp_trace.h"

namespace rtp {

namespace {

// Times are in units of 100 ns. RTP ticks convert by delta * kUnitsPerSecond / rate, so 3000 ticks
// at 90000 Hz give 333333.
constexpr LONGLONG kUnitsPerSecond = 10000000;
constexpr DWORD kPollMs = 5;

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 does not fit a
// signed int.
DWORD Be32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) << 24 | static_cast<DWORD>(p[1]) << 16 |
           static_cast<DWORD>(p[2]) << 8 | p[3];
}

}  // namespace

CRTPEStreamTrack::CRTPEStreamTrack(int streamType, LONGLONG capacity, LONGLONG warning,
                                   bool shouldWaitRTCP, IRTPTrackNotifier* ringNotifier,
                                   IRTPEStreamTrackNotifier* notifier,
                                   IRTPEStreamTrackHelper* helper)
    : CRTPTrack(capacity, warning, ringNotifier),
      m_nStreamType(streamType),
      m_pTrackNotifier(notifier),
      m_pHelper(helper),
      m_bShouldWaitRTCP(shouldWaitRTCP) {}

CRTPEStreamTrack::~CRTPEStreamTrack() = default;

// Returns null if the allocation fails. Once the info exists, InitStreamInfo takes the stream as
// known and reads nothing.
RtpStreamInfo* CRTPEStreamTrack::EnsureStreamInfo() {
    if (!m_pRTPStreamInfo) m_pRTPStreamInfo.reset(new (std::nothrow) RtpStreamInfo());
    return m_pRTPStreamInfo.get();
}

// The result divides tick counts, so it must not be zero: a missing or zero sample rate falls back
// to 48000.
DWORD CRTPEStreamTrack::ClockRate() const {
    switch (m_nStreamType) {
        case STREAM_TYPE_H264:
            return 90000;
        case STREAM_TYPE_AMR:
            return 8000;
        case STREAM_TYPE_AMR_WB:
            return 16000;
        default:
            break;
    }
    const DWORD rate = m_pRTPStreamInfo ? m_pRTPStreamInfo->samplesPerSec : 0;
    return rate ? rate : 48000;
}

int CRTPEStreamTrack::Receive(const BYTE* data, int bytesCount, bool isRTCP) {
    // An end signal or an empty call goes straight to the ring and gets no record or packet index.
    if (bytesCount < 1) return CRTPTrack::ReceiveData(data, bytesCount);
    PacketInfo info;
    info.llPosition = TotalWrite();
    info.dwPacketLength = static_cast<DWORD>(bytesCount);
    info.bIsRTCPPacket = isRTCP;
    if (m_bDumpInputStream) {
        char path[80];
        std::snprintf(path, sizeof path, "C:\\RTPInput_%llx_%d_%s.dat",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)),
                      m_nStreamType, isRTCP ? "RTCP" : "RTP");
        AppendToDump(path, nullptr, 0, data, static_cast<DWORD>(bytesCount));
        RtpTrace(5, "CRTPEStreamTrack(%p) stored packet: position %lld, %d bytes, RTCP %d\n",
                 static_cast<void*>(this), static_cast<long long>(info.llPosition), bytesCount,
                 isRTCP);
    }
    // A packet the ring cannot hold gets no record, so the list never names
    // bytes that were not stored.
    std::lock_guard<std::mutex> receive(m_ReceiveLock);
    const LONGLONG before = TotalWrite();
    const int answer = CRTPTrack::ReceiveData(data, bytesCount);
    // The ring's answer only says pause or continue, so an unchanged total is the sign that the
    // write was refused. m_ReceiveLock keeps other packets and Reset from changing the total in
    // between.
    if (TotalWrite() == before) return answer;
    std::lock_guard<std::mutex> lock(m_ListLock);
    info.llPacketIndex = m_llPacketIndex++;
    m_PacketInfoList.push_back(info);
    return answer;
}

// True once the input has ended and every stored packet has been processed. The exchange on
// m_bEOSNotified, shared with WaitStored, makes sure the notifier hears of the end once.
bool CRTPEStreamTrack::EndIfDrained() {
    if (!Ended()) return false;
    {
        // The lock is released before NotifyEOS, so the callback does not run with m_ListLock
        // held.
        std::lock_guard<std::mutex> lock(m_ListLock);
        if (m_llProcessIndex < m_llPacketIndex) return false;
    }
    if (!m_bEOSNotified.exchange(true) && m_pTrackNotifier)
        m_pTrackNotifier->NotifyEOS(m_nStreamType);
    return true;
}

// Polls every 5 ms until the packet with this index has been stored. That test comes before the
// ones for quit and end, so packets already stored can still be read after either.
bool CRTPEStreamTrack::WaitStored(LONGLONG index, DWORD limitMs, HRESULT* failure) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_ListLock);
            if (index < m_llPacketIndex) return true;
        }
        if (m_bForceQuit) {
            RtpTrace(4,
                     "Packetdemux: CRTPEStreamTrack(%p)::ReadOneRTPPacket() failed because force "
                     "quit.\n",
                     static_cast<void*>(this));
            *failure = E_FAIL;
            return false;
        }
        if (Ended()) {
            if (!m_bEOSNotified.exchange(true) && m_pTrackNotifier)
                m_pTrackNotifier->NotifyEOS(m_nStreamType);
            *failure = E_FAIL;
            return false;
        }
        // With INFINITE_WAIT the deadline computed above means nothing, so that case is tested
        // first.
        if (limitMs != INFINITE_WAIT && std::chrono::steady_clock::now() >= deadline) {
            *failure = E_FAIL;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

// Waits for the packet with the given index and copies it into buffer, which must hold
// kPacketBufferSize bytes. With consume set, older records are dropped and ring space is freed;
// without it, list and ring stay as they are, so the same packet can be read again later.
HRESULT CRTPEStreamTrack::ReadOneRTPPacket(BYTE* buffer, DWORD* length, LONGLONG index,
                                           bool* isRTCP, bool consume, DWORD limitMs) {
    *length = 0;
    if (consume && EndIfDrained()) return E_FAIL;
    HRESULT failure = S_OK;
    if (!WaitStored(index, limitMs, &failure)) return failure;
    PacketInfo found;
    {
        std::lock_guard<std::mutex> lock(m_ListLock);
        bool have = false;
        if (consume) {
            size_t drop = 0;
            // Only records before index go. The wanted one stays at the front until the next
            // consuming read asks for a later index.
            while (drop < m_PacketInfoList.size() && m_PacketInfoList[drop].llPacketIndex < index)
                ++drop;
            m_PacketInfoList.erase(m_PacketInfoList.begin(),
                                   m_PacketInfoList.begin() + static_cast<long>(drop));
            if (!m_PacketInfoList.empty() && m_PacketInfoList.front().llPacketIndex == index) {
                found = m_PacketInfoList.front();
                have = true;
            }
        } else if (!m_PacketInfoList.empty() && index >= m_PacketInfoList.front().llPacketIndex) {
            // Indexes in the list are consecutive, so the distance from the front is the slot:
            // front 7 and index 9 give slot 2.
            const auto at = static_cast<size_t>(index - m_PacketInfoList.front().llPacketIndex);
            if (at < m_PacketInfoList.size() && m_PacketInfoList[at].llPacketIndex == index) {
                found = m_PacketInfoList[at];
                have = true;
            }
        }
        if (!have) {
            RtpTrace(2,
                     "Packetdemux: CRTPEStreamTrack(%p)::ReadOneRTPPacket(%ld) Unknown error. "
                     "m_PacketInfoList size = %zu, Do not found the packet info.\n",
                     static_cast<void*>(this), index, m_PacketInfoList.size());
            return E_FAIL;
        }
    }
    // Checked before the copy, since ReadDataBuffer does not know how large the buffer is.
    if (found.dwPacketLength > kPacketBufferSize) {
        RtpTrace(2,
                 "Packetdemux: CRTPEStreamTrack::ReadOneRTPPacket(), The buffer is not enough. "
                 "dwBufferLength = %u, destPacketInfo.dwPacketLength = %u\n",
                 kPacketBufferSize, found.dwPacketLength);
        return E_OUTOFMEMORY;
    }
    *isRTCP = found.bIsRTCPPacket;
    for (;;) {
        DWORD read = 0;
        HRESULT hr = ReadDataBuffer(found.llPosition, found.dwPacketLength, buffer, &read, consume);
        if (hr == RTP_MEDIA_READER_NOT_ENOUGH) {
            if (m_bForceQuit) return E_FAIL;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        if (hr == E_FAIL) {
            RtpTrace(
                2,
                "Packetdemux: ParserReadData(llPosition = %ld, dwReadLength = %u) read failed.\n",
                found.llPosition, found.dwPacketLength);
            return hr;
        }
        *length = read;
        return S_OK;
    }
}

HRESULT CRTPEStreamTrack::ParseRTPHeader(const BYTE* packet, RtpHeader* header, DWORD length,
                                         DWORD* headerLength) {
    if (length < 12) {
        RtpTrace(
            3, "In CRTPEStreamTrack::ParseRTPHeader(), ulLeft < 12 , so return ERROR_MORE_DATA.\n");
        return RTP_ERROR_MORE_DATA;
    }
    header->version = packet[0] >> 6;
    header->padding = (packet[0] & 0x20) != 0;
    header->extension = (packet[0] & 0x10) != 0;
    header->csrcCount = packet[0] & 0x0F;
    header->marker = (packet[1] & 0x80) != 0;
    header->payloadType = packet[1] & 0x7F;
    header->sequenceNumber = static_cast<WORD>(packet[2] << 8 | packet[3]);
    header->timestamp = Be32(packet + 4);
    header->ssrc = Be32(packet + 8);
    // 0xFFFFFFFF means that no packet came before. The cast to WORD lets 65535 be followed by 0
    // without a message; a real gap is traced, but the packet is still used.
    if (m_dwRTPSequenceNumber != 0xFFFFFFFFu &&
        header->sequenceNumber != static_cast<WORD>(m_dwRTPSequenceNumber + 1))
        RtpTrace(4,
                 "Packetdemux: In CRTPEStreamTrack::ParseRTPHeader(), sequence_number is not "
                 "continuous. pRTPHdr->sequence_number = %d, m_dwRTPSequenceNumber = %u.\n",
                 header->sequenceNumber, m_dwRTPSequenceNumber);
    m_dwRTPSequenceNumber = header->sequenceNumber;
    if (header->version != 2) return E_FAIL;
    // The fixed 12 bytes are followed by 4 for each CSRC and then by the extension. With 2 CSRCs
    // and an extension length of 3, used goes from 12 to 20 and then to 36. Each step is checked
    // against length before the next bytes are read.
    DWORD used = 12 + 4 * static_cast<DWORD>(header->csrcCount);
    if (used > length) return RTP_ERROR_MORE_DATA;
    if (header->extension) {
        if (used + 4 > length) return RTP_ERROR_MORE_DATA;
        used += 4 + 4 * static_cast<DWORD>(packet[used + 2] << 8 | packet[used + 3]);
        if (used > length) return RTP_ERROR_MORE_DATA;
    }
    DWORD end = length;
    if (header->padding) {
        // The last byte counts the padding, itself included. In a 100-byte packet with a 12-byte
        // header, a 4 there leaves 84 bytes of payload; a count that reaches into the header is
        // refused.
        const DWORD pad = packet[length - 1];
        if (pad > length - used) return E_FAIL;
        end -= pad;
    }
    header->payloadLength = end - used;
    *headerLength = used;
    return S_OK;
}

// Ties the RTP clock to the sender's wall clock. Only a sender report (type 200) at the start of
// the packet is taken, with version 2 and a report count of zero; otherwise the anchor stays as it
// was.
HRESULT CRTPEStreamTrack::ParseRTCPPacket(DWORD length, const BYTE* packet) {
    if (!packet) return E_POINTER;
    if (length < 4) return RTP_ERROR_MORE_DATA;
    if (packet[1] != 200) {
        RtpTrace(4,
                 "this = %p, In CRTPEStreamTrack::ParseRTCPPacket(dwPacketDataLength = %u), "
                 "packet_type = %d isn't Sender Report, so return E_FAIL.\n",
                 static_cast<void*>(this), length, packet[1]);
        return E_FAIL;
    }
    if ((packet[0] >> 6) != 2 || (packet[0] & 0x1F) != 0) return E_FAIL;
    if (length < 4 + 24) return RTP_ERROR_MORE_DATA;
    const DWORD seconds = Be32(packet + 8), fraction = Be32(packet + 12),
                rtpTime = Be32(packet + 16);
    // The fraction counts in 1/2^32 of a second: 0x80000000 is 0.5, which adds 5000000 units.
    const double frac = static_cast<double>(fraction) / 4294967296.0;
    const LONGLONG ntp = static_cast<LONGLONG>(seconds) * kUnitsPerSecond +
                         static_cast<LONGLONG>(frac * kUnitsPerSecond);
    // A track timed from its first packet keeps that timeline: the first
    // report shifts the anchor by the difference, so times do not jump.
    if (m_bAnchored && !m_bAnchorFromReport) {
        // Example at 90000 Hz: the first packet anchored tick 1000 at time 0, and the report names
        // tick 91000. The old timeline gives 10000000 there, so the shift becomes ntp - 10000000,
        // and GetTimeStamp, which subtracts it, still yields 10000000. Later reports leave the
        // shift alone.
        const LONGLONG delta = static_cast<int32_t>(rtpTime - m_dwAnchorRtp);
        const LONGLONG before =
            m_llAnchorTime + delta * kUnitsPerSecond / ClockRate() - m_llAnchorShift;
        m_llAnchorShift = ntp - before;
    }
    m_llAnchorTime = ntp;
    m_dwAnchorRtp = rtpTime;
    m_bAnchored = m_bAnchorFromReport = true;
    return S_OK;
}

// Converts an RTP timestamp to a time relative to the shared base. Without a sender report, the
// first timestamp seen becomes time 0 of the track.
HRESULT CRTPEStreamTrack::GetTimeStamp(DWORD rtpTimeStamp, LONGLONG* out, bool setBase) {
    if (!m_bAnchored) {
        m_bAnchored = true;
        m_llAnchorTime = 0;
        m_dwAnchorRtp = rtpTimeStamp;
    }
    const LONGLONG rate = ClockRate();
    // The unsigned difference read as signed survives a wrap of the RTP clock: from 0xFFFFFFF0 to
    // 0x10 is 32 ticks forward.
    LONGLONG delta = static_cast<int32_t>(rtpTimeStamp - m_dwAnchorRtp);
    // Long sessions move the anchor along, so the 32-bit difference never wraps.
    if (delta > (1LL << 30) || delta < -(1LL << 30)) {
        m_llAnchorTime += delta * kUnitsPerSecond / rate;
        m_dwAnchorRtp = rtpTimeStamp;
        delta = 0;
    }
    if (setBase) {
        // The tracks share one base, so only the first track to get here sets it; a later one
        // measures itself against that base.
        if (m_pHelper && !m_pHelper->IsBaseRefPTSSet()) {
            m_pHelper->SetBaseRefPTS(m_llAnchorTime - m_llAnchorShift);
            RtpTrace(4, "Packetdemux: base reference time set to %ld\n",
                     m_llAnchorTime - m_llAnchorShift);
        }
        // Forces a time onto the first frame, which H264's GetFrame would not do while the
        // timestamp is still 0.
        bHasPTS = 1;
    }
    const LONGLONG base = m_pHelper ? m_pHelper->GetBaseRefPTS() : 0;
    *out = m_llAnchorTime + delta * kUnitsPerSecond / rate - m_llAnchorShift - base;
    return S_OK;
}

// Handles one RTP packet and any RTCP packets queued before it. While a sender report is awaited,
// each call uses up one packet and returns E_FAIL until the report arrives.
HRESULT CRTPEStreamTrack::Process(bool first) {
    if (!m_pPacket) m_pPacket.reset(new (std::nothrow) BYTE[kPacketBufferSize]);
    if (!m_pPacket) return E_OUTOFMEMORY;
    BYTE* packet = m_pPacket.get();
    DWORD length = 0;
    bool isRTCP = false;
    HRESULT hr = ReadOneRTPPacket(packet, &length, m_llProcessIndex, &isRTCP, true);
    if (FAILED(hr)) {
        RtpTrace(5,
                 "In CRTPEStreamTrack::Process(), ReadOneRTPPacket() 1 return failed. hr = %d So "
                 "return.\n",
                 hr);
        return hr;
    }
    // Advanced as soon as the packet has been read, so one that is rejected further down is not
    // read again.
    ++m_llProcessIndex;
    bool setBase = first;
    if (m_bShouldWaitRTCP && !m_bIsRTCPReceived) {
        // RTP packets that arrive before the first usable report are lost here, since they could
        // not be placed on the common clock.
        if (!isRTCP || ParseRTCPPacket(length, packet) < 0) {
            RtpTrace(5,
                     "In CRTPEStreamTrack::Process(), m_bShouldWaitRTCP == true and "
                     "m_bIsRTCPReceived == false and bIsRTCPPacket == false , so return E_FAIL.\n");
            return E_FAIL;
        }
        m_bIsRTCPReceived = true;
        setBase = true;
        RtpTrace(
            4,
            "Packetdemux: In CRTPEStreamTrack::Process(), Receive RTCP Sender Reporter packet.\n");
    }
    // The report that ended the wait passes through here a second time, which sets the same anchor
    // again. The loop leaves an RTP packet in the buffer.
    while (isRTCP) {
        ParseRTCPPacket(length, packet);
        hr = ReadOneRTPPacket(packet, &length, m_llProcessIndex, &isRTCP, true);
        if (FAILED(hr)) {
            RtpTrace(5,
                     "In CRTPEStreamTrack::Process(), ReadOneRTPPacket() 2 return failed. hr = %d "
                     "So return.\n",
                     hr);
            return hr;
        }
        ++m_llProcessIndex;
    }
    RtpHeader header;
    DWORD headerLength = 0;
    hr = ParseRTPHeader(packet, &header, length, &headerLength);
    // A header that is too short may come back as a code that FAILED does not catch, so it is
    // turned into E_FAIL.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    m_frame.newPacket = true;
    GetTimeStamp(header.timestamp, &m_llCurTimestamp, setBase);
    m_llPacketTimestamp = m_llCurTimestamp;
    m_frame.frameIndex = 0;
    return CutPayload(
        packet + headerLength, header.payloadLength, false, first, &m_frame,
        [this](const BYTE* frame, DWORD frameLength, const BYTE* extra, DWORD extraLength) {
            // A piece held back still returns S_OK, so cutting goes on with the rest of the
            // packet. Its time flag is cleared so that it does not pass to the next piece.
            if (!Deliverable(extra, extraLength)) {
                bHasPTS = 0;
                return S_OK;
            }
            const HRESULT sent = m_pTrackNotifier ? m_pTrackNotifier->NotifySendData(
                                                        frame, frameLength, extra, extraLength,
                                                        m_llCurTimestamp, bHasPTS, m_nStreamType)
                                                  : S_OK;
            // Cleared after the send, so the time goes with one piece and later ones carry none
            // unless GetFrame sets the flag again.
            bHasPTS = 0;
            return sent;
        });
}

// Splits one payload into pieces and hands each to take. GetFrame must lower remaining by what it
// used and set frame; a result from take other than S_OK stops the cutting and is returned to the
// caller.
HRESULT CRTPEStreamTrack::CutPayload(const BYTE* at, DWORD remaining, bool peek, bool first,
                                     FrameState* state, const FrameTaker& take) {
    while (remaining > 0) {
        const BYTE* frame = nullptr;
        const BYTE* extra = nullptr;
        DWORD frameLength = 0, extraLength = 0;
        const DWORD before = remaining;
        HRESULT hr = GetFrame(at, &remaining, &frame, &frameLength, &extra, &extraLength, peek,
                              first, state);
        if (FAILED(hr)) return hr;
        if (frameLength == 0xFFFFFFFFu) return 1;
        // A remaining value that grew would make the unsigned subtraction below wrap and send the
        // pointer far outside the packet.
        if (!frame || remaining > before) return E_POINTER;  // the rest of the packet is dropped
        hr = take(frame, frameLength, extra, extra ? extraLength : 0);
        if (hr != S_OK) return hr;
        ++state->frameIndex;
        state->newPacket = false;
        // For a 30-byte STAP-A payload whose first unit has size 10, the first call uses 1 + 2 +
        // 10 bytes, so the pointer moves by 13 and 17 remain.
        at += before - remaining;
        if (before == remaining) break;  // nothing consumed: no progress possible
    }
    return S_OK;
}

// Looks for stream parameters in the packets themselves when codec data gave none. S_OK does not
// promise that they were found: the search also ends quietly at the deadline, after more than
// maxFrame bytes, or at a packet it cannot parse. It changes the sequence number without a lock,
// so it must not run alongside Process.
HRESULT CRTPEStreamTrack::InitStreamInfo(DWORD limitMs) {
    if (m_pRTPStreamInfo) return S_OK;
    RtpTrace(4,
             "In CRTPEStreamTrack::InitStreamInfo(), m_pRTPStreamInfo == NULL, so read stream info "
             "from Stream.\n");
    const DWORD maxFrame = GetMaxFrameSize();
    if (maxFrame == 0) return S_OK;  // nothing in the stream to learn
    std::unique_ptr<BYTE[]> assembly(new (std::nothrow) BYTE[maxFrame ? maxFrame : 1]);
    std::unique_ptr<BYTE[]> packet(new (std::nothrow) BYTE[kPacketBufferSize]);
    if (!assembly || !packet) return E_OUTOFMEMORY;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    FrameState state;
    DWORD assembled = 0;
    LONGLONG peeked = 0;
    bool firstRead = true;
    while (peeked <= static_cast<LONGLONG>(maxFrame)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        DWORD length = 0;
        bool isRTCP = false;
        HRESULT hr = ReadOneRTPPacket(packet.get(), &length, m_llPeekIndex, &isRTCP, false,
                                      static_cast<DWORD>(left));
        // Only a failure on the very first read is reported; after that, running out of packets
        // just ends the search.
        if (FAILED(hr)) return firstRead ? hr : S_OK;
        firstRead = false;
        // Kept in the track, so a second call goes on after the packets already looked at.
        ++m_llPeekIndex;
        peeked += length;
        if (isRTCP) continue;
        RtpHeader header;
        DWORD headerLength = 0;
        if (ParseRTPHeader(packet.get(), &header, length, &headerLength) != S_OK) break;
        state.newPacket = true;
        state.frameIndex = 0;
        BYTE* buffer = assembly.get();
        const HRESULT cut = CutPayload(
            packet.get() + headerLength, header.payloadLength, true, false, &state,
            [&](const BYTE* frame, DWORD frameLength, const BYTE* extra, DWORD extraLength) {
                // A unit that does not fit is skipped: the assembly starts again.
                if (static_cast<LONGLONG>(assembled) + extraLength + frameLength > maxFrame) {
                    assembled = 0;
                } else {
                    // The prefix goes in front of the frame, so ParseHeader sees a whole unit with
                    // start code and header. Fragments without a prefix are simply appended.
                    if (extraLength) std::memcpy(buffer + assembled, extra, extraLength);
                    std::memcpy(buffer + assembled + extraLength, frame, frameLength);
                    assembled += extraLength + frameLength;
                }
                if (!state.frameComplete) return S_OK;
                DWORD end = 0;
                // S_FALSE means found: CutPayload passes it on, and the test after the call ends
                // the loop.
                if (assembled && ParseHeader(buffer, assembled, &end) == S_OK) return S_FALSE;
                RtpTrace(5,
                         "Packetdemux, In CRTPEStreamTrack::Init(), ParseHeader() return Fail.\n");
                assembled = 0;
                // H264's GetFrame only ever sets this flag, so without the reset the next unit's
                // first fragment would be parsed as if it were complete.
                state.frameComplete = false;
                return S_OK;
            });
        if (cut != S_OK) break;  // found, or a payload that cannot be cut
    }
    // Processing starts again from the first packet: its sequence check too.
    m_dwRTPSequenceNumber = 0xFFFFFFFFu;
    return S_OK;
}

// Returns the track to its state before the first packet, but keeps the stream info and the
// settings for waiting and dumping. m_ReceiveLock is taken before m_ListLock, the same order as in
// Receive; the reverse could deadlock.
void CRTPEStreamTrack::Reset() {
    std::lock_guard<std::mutex> receive(m_ReceiveLock);
    ResetRing();
    std::lock_guard<std::mutex> lock(m_ListLock);
    m_llPacketIndex = m_llProcessIndex = m_llPeekIndex = 0;
    // Ring positions start at 0 again, so old records would name the wrong bytes. Both are cleared
    // under m_ReceiveLock, so no packet can be stored in between.
    m_PacketInfoList.clear();
    // A track set to wait for RTCP now waits for a new sender report before it delivers again.
    m_bIsRTCPReceived = false;
    m_bAnchored = m_bAnchorFromReport = false;
    m_llAnchorTime = m_llAnchorShift = 0;
    m_dwAnchorRtp = 0;
    bHasPTS = 0;
    m_llCurTimestamp = m_llPacketTimestamp = 0;
    m_dwRTPSequenceNumber = 0xFFFFFFFFu;
    m_bEOSNotified = false;
    m_frame = FrameState();
}

}  // namespace rtp
