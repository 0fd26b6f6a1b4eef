// The demultiplexer's output pin: the source-splitters' packet pin with
// seeking that turns into seeks of the filter, the busy notice of its send
// queue and the audio-based offset.
#pragma once

#include <atomic>

#include "demux/packet/packet_output_pin.h"

class COmnidemux;

enum class OmniStreamKind : int { None = -1, Video = 0, Audio = 1 };

class COmniOutputPin : public demux::packet::COutputPin {
public:
    COmniOutputPin(COmnidemux* pFilter, CCritSec* pLock, CCritSec* pSeekingLock, HRESULT* phr,
                   LPCWSTR pName);

    int StreamIndex() const { return m_nStreamIndex.load(); }
    void SetStreamIndex(int index) { m_nStreamIndex = index; }
    OmniStreamKind Kind() const { return m_kind.load(); }
    void SetKind(OmniStreamKind kind) { m_kind = kind; }

    // The audio-based offset: samples still queued, and those queued later
    // while it stands, are moved back by it.
    void ApplyAudioOffset(REFERENCE_TIME offset);
    void ClearAudioOffset();

    HRESULT BreakConnect() override;

protected:
    bool OffersSeeking() const override { return true; }
    HRESULT OnStartChanged() override;
    HRESULT OnStopChanged() override;
    void OnActive() override;
    void OnInactive() override;
    void BeforeSend(IMediaSample* sample, REFERENCE_TIME start, bool timed, int queued) override;
    void AfterSend(IMediaSample* sample, bool timed, HRESULT hr) override;

private:
    COmnidemux* m_pOmni;
    std::atomic<int> m_nStreamIndex{-1};
    std::atomic<OmniStreamKind> m_kind{OmniStreamKind::None};
    bool m_bBusy = false;  // send-queue thread only
    bool m_bQuiet = true;  // the first busy period is not posted
    std::atomic<REFERENCE_TIME> m_rtAudioOffset{0};
    std::atomic<int> m_nShiftLeft{0};  // queued samples the offset still moves
};
