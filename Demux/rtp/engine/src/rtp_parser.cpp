/*
 * Builds the tracks of one RTP session from its SDP text and then runs them. ParseSDPInfo sends
 * media entries to VideoHandler or AudioHandler, which create a track through AddStreamTrack and
 * hand it its codec data. After that, Receive routes incoming data to a track by data type, and
 * repeated Process calls let the track that is furthest behind deliver its next packet. The parser
 * is also the tracks' helper: it holds the one base time they subtract, so audio and video share a
 * zero point.
 */
#include "rtpengine/rtp_parser.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "rtpengine/rtp_trace.h"

namespace rtp {

namespace {

constexpr size_t kParameterSetBuffer = 1024;

// "rtp://address:port" into a zeroed buffer; false when it does not fit.
bool WriteUrl(char* buffer, const SdpMedia& media, const SdpMessage& message) {
    if (!buffer) return true;
    // A connection given for the media entry overrides the one for the whole session.
    const SdpConnection& c = media.connection.present ? media.connection : message.connection;
    // A missing port or address is not an error: the buffer stays as ParseSDPInfo cleared it.
    if (media.port <= 0 || !c.present) return true;
    std::memset(buffer, 0, kUrlBufferSize);
    const int n =
        std::snprintf(buffer, kUrlBufferSize, "rtp://%s:%d", c.address.c_str(), media.port);
    // snprintf returns the length it wanted, so n equal to the buffer size already means a cut
    // URL. The caller then gets an empty string, not half an address.
    if (n < 0 || n >= kUrlBufferSize) {
        std::memset(buffer, 0, kUrlBufferSize);
        return false;
    }
    return true;
}

// The length test matters: a prefix match alone would take "AMR-WB" for "AMR".
bool EqualsNoCase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && StartsWithNoCase(a, b);
}

}  // namespace

CRTPParser::CRTPParser(IRTPTrackNotifier* ringNotifier, IRTPEStreamTrackNotifier* notifier)
    : m_pRingNotifier(ringNotifier), m_pNotifier(notifier) {}

CRTPParser::~CRTPParser() = default;

// The first caller wins and later calls are ignored until ClearBaseRefPTS. Moving the base in
// mid-session would shift the times of the tracks already running.
void CRTPParser::SetBaseRefPTS(LONGLONG pts) {
    if (m_bBaseRefSet) return;
    m_llBaseRefPTS = pts;
    m_bBaseRefSet = true;
}

void CRTPParser::ClearBaseRefPTS() {
    m_bBaseRefSet = false;
    m_llBaseRefPTS = 0;
}

// m_tracks owns the track; m_pVideoTrack and m_pAudioTrack only point at it. A track is listed
// only after CreateStreams has succeeded, and a failure before that frees it and leaves the parser
// as it was. A second track of the same kind takes over the pointer, while the first stays in the
// list.
HRESULT CRTPParser::AddStreamTrack(int streamType) {
    TrackBindings b;
    b.shouldWaitRTCP = m_bShouldWaitRTCP;
    b.ringNotifier = m_pRingNotifier;
    b.notifier = m_pNotifier;
    b.helper = this;
    std::unique_ptr<CRTPEStreamTrack> track;
    const char* name = "";
    switch (streamType) {
        case STREAM_TYPE_H264:
            track.reset(new (std::nothrow) CH264Track(b));
            name = "A H264";
            break;
        case STREAM_TYPE_AMR:
        case STREAM_TYPE_AMR_WB:
            track.reset(new (std::nothrow) CAMRTrack(streamType, b));
            name = "A AMR";
            break;
        case STREAM_TYPE_AAC:
            track.reset(new (std::nothrow) CAACTrack(b));
            name = "A AAC";
            break;
        case STREAM_TYPE_LATM:
            track.reset(new (std::nothrow) CMP4AudioTrack(b));
            name = "A CMP4AudioTrack(MP4A-LATM)";
            break;
        default:
            return E_INVALIDARG;
    }
    if (!track) return E_OUTOFMEMORY;
    HRESULT hr = track->CreateStreams();
    if (FAILED(hr)) return hr;
    track->SetDumpInputStream(m_bDumpInputStream);
    RtpTrace(4, "Packetdemux: In CRTPParser::AddStreamTrack(), %s track( %p ) is added.\n", name,
             static_cast<void*>(track.get()));
    if (IsVideoType(streamType)) m_pVideoTrack = track.get();
    if (IsAudioType(streamType)) m_pAudioTrack = track.get();
    m_tracks.push_back(std::move(track));
    return S_OK;
}

// Accepts H264, or enc-mpeg4-generic with an fmtp mode of avc-video. The fmtp attribute is
// required, but the parameter sets in it are not: without a comma between SPS and PPS the track is
// added with no codec data, and the picture size has to come from the stream.
HRESULT CRTPParser::VideoHandler(const SdpMedia& media) {
    std::string value;
    RtpMap map;
    if (!FindAttribute(media.attributes, "rtpmap", &value) || !ParseRtpMap(value, &map))
        return E_FAIL;
    const bool h264 = StartsWithNoCase(map.encoding, "H264");
    if (!h264 && !StartsWithNoCase(map.encoding, "enc-mpeg4-generic")) return E_NOTIMPL;
    std::string fmtpText;
    H264Fmtp fmtp;
    if (!FindAttribute(media.attributes, "fmtp", &fmtpText) || !ParseH264Fmtp(fmtpText, &fmtp))
        return E_FAIL;
    if (!h264 && !StartsWithNoCase(fmtp.mode, "avc-video")) return E_NOTIMPL;
    HRESULT hr = AddStreamTrack(STREAM_TYPE_H264);
    if (FAILED(hr)) return hr;
    const size_t comma = fmtp.spropParameterSets.find(',');
    if (comma == std::string::npos) return hr;
    std::vector<BYTE> sps = DecodeBase64(fmtp.spropParameterSets.substr(0, comma));
    std::vector<BYTE> pps = DecodeBase64(fmtp.spropParameterSets.substr(comma + 1));
    // Parameter sets beyond the buffer give no codec data.
    if (sps.size() + 4 + pps.size() > kParameterSetBuffer) return hr;
    // No start code goes before the SPS, because SetCodecData parses from the first byte. The one
    // before the PPS is the 4 in the size test above.
    std::vector<BYTE> data(sps);
    static const BYTE kStart[4] = {0, 0, 0, 1};
    data.insert(data.end(), kStart, kStart + 4);
    data.insert(data.end(), pps.begin(), pps.end());
    return m_pVideoTrack->SetCodecData(data.data(), static_cast<DWORD>(data.size()));
}

HRESULT CRTPParser::AudioHandler(const SdpMedia& media) {
    std::string value;
    RtpMap map;
    if (!FindAttribute(media.attributes, "rtpmap", &value) || !ParseRtpMap(value, &map))
        return E_FAIL;
    // Encoding names are case-insensitive: peers write "AMR" and "MPEG4-GENERIC".
    int type = 0;
    if (EqualsNoCase(map.encoding, "AMR"))
        type = STREAM_TYPE_AMR;
    else if (EqualsNoCase(map.encoding, "AMR-WB"))
        type = STREAM_TYPE_AMR_WB;
    else if (EqualsNoCase(map.encoding, "mpeg4-generic"))
        type = STREAM_TYPE_AAC;
    else if (EqualsNoCase(map.encoding, "MP4A-LATM"))
        type = STREAM_TYPE_LATM;
    else
        return S_OK;
    // Encodings not listed above have already returned S_OK, so unknown audio is passed over
    // without failing the session.
    HRESULT hr = AddStreamTrack(type);
    if (FAILED(hr)) return hr;
    std::string fmtpText;
    if (!FindAttribute(media.attributes, "fmtp", &fmtpText)) return E_FAIL;
    if (type == STREAM_TYPE_AMR || type == STREAM_TYPE_AMR_WB) {
        AmrFmtp fmtp;
        ParseAmrFmtp(fmtpText, &fmtp);
        AmrCodecRecord r{map.channels, map.clockRate, fmtp.octetAlign};
        return m_pAudioTrack->SetCodecData(&r, sizeof r);
    }
    if (type == STREAM_TYPE_AAC) {
        AacFmtp fmtp;
        // The record holds the size as a WORD, so a longer config would be cut short by the cast.
        if (!ParseAacFmtp(fmtpText, &fmtp) || fmtp.config.size() > 0xFFFF) return E_FAIL;
        // The record points into fmtp.config, a local, so that pointer is valid only until this
        // function returns.
        AacCodecRecord r{map.channels, map.clockRate, map.payloadType, fmtp.config.data(),
                         static_cast<WORD>(fmtp.config.size())};
        return m_pAudioTrack->SetCodecData(&r, sizeof r);
    }
    LatmFmtp fmtp;
    if (!ParseLatmFmtp(fmtpText, &fmtp) || fmtp.config.size() > 0xFFFF) return E_FAIL;
    LatmCodecRecord r{map.channels, map.clockRate, fmtp.config.data(),
                      static_cast<WORD>(fmtp.config.size())};
    return m_pAudioTrack->SetCodecData(&r, sizeof r);
}

HRESULT CRTPParser::ParseSDPInfo(char* audioUrl, const char* text, char* videoUrl, int textLength) {
    if (m_nStreamType == SESSION_PS) {
        RtpTrace(4, "In CRTPParser::ParseSDPInfo(), because PS stream, so return S_OK.\n");
        return S_OK;
    }
    if (audioUrl) std::memset(audioUrl, 0, kUrlBufferSize);
    if (videoUrl) std::memset(videoUrl, 0, kUrlBufferSize);
    SdpMessage message;
    if (text && textLength > 0) {
        // strnlen stops at a NUL inside the given length, and the copy adds the terminator that
        // the caller's text may lack.
        std::string copy(text, strnlen(text, static_cast<size_t>(textLength)));
        if (ParseSDPMessage(copy.c_str(), &message) != 0) {
            RtpTrace(2, "In CRTPParser::ParseSDPInfo(), ParseSDPMessage failed, so return.\n");
            return E_FAIL;
        }
    }
    HRESULT result = S_OK;
    for (const SdpMedia& media : message.media) {
        const bool video = media.media.rfind("video", 0) == 0;
        const bool audio = media.media.rfind("audio", 0) == 0;
        if (!video && !audio) continue;
        char* url = video ? videoUrl : audioUrl;
        if (media.protocol.rfind("MP2T", 0) == 0) {
            m_nStreamType = SESSION_TS;
            RtpTrace(4, "In CRTPParser::ParseSDPInfo(), Payload is MP2T, treat as TS.\n");
            // A transport stream needs no track here, so this entry ends the scan and later ones
            // are not looked at.
            return WriteUrl(url, media, message) ? S_OK : E_FAIL;
        }
        result = video ? VideoHandler(media) : AudioHandler(media);
        if (!WriteUrl(url, media, message)) return E_FAIL;
    }
    if (!m_pVideoTrack || !m_pAudioTrack) {
        RtpTrace(4,
                 "In CRTPParser::ParseSDPInfo(), because m_pVideoTrack == NULL or m_pAudioTrack == "
                 "NULL, so m_bShouldWaitRTCP = false\n");
        // Sender reports serve to line up audio with video, so with either track missing the wait
        // would only delay output. Existing tracks were given the flag at creation and have to be
        // told as well.
        m_bShouldWaitRTCP = false;
        for (auto& t : m_tracks) t->SetShouldWaitRTCP(false);
    }
    return result;
}

int CRTPParser::Receive(const BYTE* data, int length, unsigned dataType) {
    CRTPEStreamTrack* track = nullptr;
    bool rtcp = false;
    switch (dataType) {
        case RTP_DATA_VIDEO_RTP:
            track = m_pVideoTrack;
            break;
        case RTP_DATA_VIDEO_RTCP:
            track = m_pVideoTrack;
            rtcp = true;
            break;
        case RTP_DATA_AUDIO_RTP:
            track = m_pAudioTrack;
            break;
        case RTP_DATA_AUDIO_RTCP:
            track = m_pAudioTrack;
            rtcp = true;
            break;
        default:
            break;
    }
    if (!track) {
        // The end of the session reaches every track.
        if (length < 0 && dataType == 0) {
            for (auto& t : m_tracks) t->Receive(data, length, false);
            return 0;
        }
        RtpTrace(4,
                 "Packetdemux: In CRTPParser::Receive(), mismatch rtp data type. dataType = %u\n",
                 dataType);
        return 0;
    }
    return track->Receive(data, length, rtcp);
}

// Picks the track with the lowest current time among those whose end is not yet notified, the
// first added on a tie: video at 400000 and audio at 200000 gives audio. The track's own result is
// dropped, so S_OK does not mean that a frame went out; E_FAIL means that no such track is left.
HRESULT CRTPParser::Process(bool first) {
    CRTPEStreamTrack* pick = nullptr;
    for (auto& t : m_tracks) {
        if (t->EndNotified()) continue;
        if (!pick || t->CurTimestamp() < pick->CurTimestamp()) pick = t.get();
    }
    if (!pick) return E_FAIL;
    RtpTrace(5,
             "Packetdemux: In CRTPParser::Process(), Found pMinTimeStampTrack->m_nStreamType = %d, "
             "llMinTimeStamp = %ld\n",
             pick->StreamType(), pick->CurTimestamp());
    pick->Process(first);
    return S_OK;
}

void CRTPParser::SetForceQuit(bool quit) {
    for (auto& t : m_tracks) t->SetForceQuit(quit);
}

// The base time goes too: the tracks start a new timeline, and measured against the old base their
// times would be off.
void CRTPParser::ResetTracks() {
    for (auto& t : m_tracks) t->Reset();
    ClearBaseRefPTS();
}

}  // namespace rtp
