// The tracks' payload formats: H.264 (single NAL, STAP-A, FU-A), AMR and
// AMR-WB (octet-aligned), AAC (mpeg4-generic AAC-hbr) and LATM.
#pragma once

#include "rtpengine/rtp_track.h"
#include "rtpengine/sps_reader.h"

namespace rtp {

// Codec records the description hands the audio tracks.
struct AmrCodecRecord {
    int channels;
    int sampleRate;
    int octetAlign;
};
struct AacCodecRecord {
    int channels;
    int sampleRate;
    int payloadType;
    const BYTE* config;
    WORD configLength;
};
struct LatmCodecRecord {
    int channels;
    int sampleRate;
    const BYTE* streamMuxConfig;
    WORD length;
};

// The ring sizes of the tracks.
constexpr LONGLONG kVideoRing = 0x3200000, kVideoWarning = 0x100000;
constexpr LONGLONG kAudioRing = 0x500000, kAudioWarning = 102400;

struct TrackBindings {
    bool shouldWaitRTCP = true;
    IRTPTrackNotifier* ringNotifier = nullptr;
    IRTPEStreamTrackNotifier* notifier = nullptr;
    IRTPEStreamTrackHelper* helper = nullptr;
};

class CH264Track : public CRTPEStreamTrack {
public:
    explicit CH264Track(const TrackBindings& b);
    HRESULT SetCodecData(const void* record, DWORD size) override;
    DWORD GetMaxFrameSize() override { return 0x500000; }
    HRESULT ParseHeader(const BYTE* data, DWORD length, DWORD* end) override;
    HRESULT GetFrame(const BYTE* data, DWORD* remaining, const BYTE** frame, DWORD* frameLength,
                     const BYTE** extra, DWORD* extraLength, bool peek, bool first,
                     FrameState* state) override;
    bool Deliverable(const BYTE* extra, DWORD extraLength) override;
    void Reset() override;

private:
    void TakeSps(const SpsInfo& sps);
    BYTE m_prefix[2048] = {};
    // Slices are delivered from the first parameter set or IDR picture on:
    // those before refer to pictures the decoder never had. Other units
    // (supplemental information, delimiters) always pass.
    bool m_bJoined = false;
    bool m_bUnitPasses = false;  // the unit whose pieces are being cut
};

class CAMRTrack : public CRTPEStreamTrack {
public:
    CAMRTrack(int streamType, const TrackBindings& b);
    HRESULT SetCodecData(const void* record, DWORD size) override;
    DWORD GetMaxFrameSize() override { return 0; }
    HRESULT ParseHeader(const BYTE*, DWORD, DWORD*) override { return S_OK; }
    HRESULT GetFrame(const BYTE* data, DWORD* remaining, const BYTE** frame, DWORD* frameLength,
                     const BYTE** extra, DWORD* extraLength, bool peek, bool first,
                     FrameState* state) override;
    // Speech bytes behind a TOC byte of the frame type.
    static DWORD SpeechFrameSize(int streamType, int frameType);

    static constexpr DWORD FRAME_ARRAY_SIZE = 5600;

private:
    HRESULT GetFrameForOctetAlignment(const BYTE* data, DWORD* remaining, const BYTE** frame,
                                      DWORD* frameLength, const BYTE** extra, DWORD* extraLength,
                                      FrameState* state);
    int m_nAMROctetAlignMode = 0;
    BYTE m_toc[FRAME_ARRAY_SIZE] = {};
    DWORD m_nFrameCountForCompoundPayload = 0;
};

class CAACTrack : public CRTPEStreamTrack {
public:
    explicit CAACTrack(const TrackBindings& b);
    HRESULT SetCodecData(const void* record, DWORD size) override;
    DWORD GetMaxFrameSize() override { return 0; }
    HRESULT ParseHeader(const BYTE*, DWORD, DWORD*) override { return S_OK; }
    HRESULT GetFrame(const BYTE* data, DWORD* remaining, const BYTE** frame, DWORD* frameLength,
                     const BYTE** extra, DWORD* extraLength, bool peek, bool first,
                     FrameState* state) override;
};

class CMP4AudioTrack : public CRTPEStreamTrack {
public:
    explicit CMP4AudioTrack(const TrackBindings& b);
    HRESULT SetCodecData(const void* record, DWORD size) override;
    DWORD GetMaxFrameSize() override { return 5120; }
    HRESULT ParseHeader(const BYTE*, DWORD, DWORD*) override { return S_OK; }
    HRESULT GetFrame(const BYTE* data, DWORD* remaining, const BYTE** frame, DWORD* frameLength,
                     const BYTE** extra, DWORD* extraLength, bool peek, bool first,
                     FrameState* state) override;
    // The AudioSpecificConfig inside a StreamMuxConfig; empty when unusable.
    static std::vector<BYTE> ParseStreamMuxConfig(const BYTE* bytes, DWORD size);
};

}  // namespace rtp
