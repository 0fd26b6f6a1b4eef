// The session's tracks: built from the session description, fed by the
// library's callback, stepped by the puller (smallest time first).
#pragma once

#include <memory>
#include <vector>

#include "rtpengine/depacketisers.h"
#include "rtpengine/sdp.h"

namespace rtp {

// Stream types of a whole session.
enum SessionStreamType : int { SESSION_ELEMENTARY = 0, SESSION_TS = 1, SESSION_PS = 2 };

// Size of the URL buffers that ParseSDPInfo fills, terminator included.
constexpr int kUrlBufferSize = 100;

class CRTPParser : public IRTPEStreamTrackHelper {
public:
    CRTPParser(IRTPTrackNotifier* ringNotifier, IRTPEStreamTrackNotifier* notifier);
    virtual ~CRTPParser();

    // URL buffers (kUrlBufferSize bytes each, or null) receive "rtp://address:port".
    HRESULT ParseSDPInfo(char* audioUrl, const char* text, char* videoUrl, int textLength);
    HRESULT AddStreamTrack(int streamType);

    int Receive(const BYTE* data, int length, unsigned dataType);
    HRESULT Process(bool first);

    int StreamType() const { return m_nStreamType; }
    void SetStreamType(int type) { m_nStreamType = type; }
    bool IsTSStream() const { return m_nStreamType == SESSION_TS; }
    bool IsPSStream() const { return m_nStreamType == SESSION_PS; }
    CRTPEStreamTrack* VideoTrack() const { return m_pVideoTrack; }
    CRTPEStreamTrack* AudioTrack() const { return m_pAudioTrack; }
    const std::vector<std::unique_ptr<CRTPEStreamTrack>>& Tracks() const { return m_tracks; }
    bool ShouldWaitRTCP() const { return m_bShouldWaitRTCP; }
    // Tracks added from now on dump what they store.
    void SetDumpInputStream(bool dump) { m_bDumpInputStream = dump; }

    // Every track: quit waiting (or not).
    void SetForceQuit(bool quit);
    // Stop: every track reset, the base time cleared.
    void ResetTracks();
    void ClearBaseRefPTS();

    void SetBaseRefPTS(LONGLONG pts) override;
    LONGLONG GetBaseRefPTS() override { return m_llBaseRefPTS; }
    bool IsBaseRefPTSSet() override { return m_bBaseRefSet; }

private:
    HRESULT VideoHandler(const SdpMedia& media);
    HRESULT AudioHandler(const SdpMedia& media);

    IRTPTrackNotifier* m_pRingNotifier;
    IRTPEStreamTrackNotifier* m_pNotifier;
    std::vector<std::unique_ptr<CRTPEStreamTrack>> m_tracks;
    CRTPEStreamTrack* m_pVideoTrack = nullptr;
    CRTPEStreamTrack* m_pAudioTrack = nullptr;
    int m_nStreamType = SESSION_ELEMENTARY;
    bool m_bShouldWaitRTCP = true;
    bool m_bDumpInputStream = false;
    std::atomic<LONGLONG> m_llBaseRefPTS{0};
    std::atomic<bool> m_bBaseRefSet{false};
};

// The program-stream probe: 0 decided, 1 undecided, E_POINTER.
enum ProbeFormat : int { PROBE_UNDECIDED = 0, PROBE_PS = 2, PROBE_NOT_PS = 3 };
struct ProbeCounters {
    int matches = 0;
    int mismatches = 0;
};
HRESULT CheckFormat(const BYTE* buffer, DWORD length, int* format, ProbeCounters* counters);

}  // namespace rtp
