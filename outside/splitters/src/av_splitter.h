// The outside splitter: one libavformat demultiplexer, registered under
// several classes, each taking only its own formats. It reads through the
// upstream IAsyncReader (or, as the H.265 source, a file it loads), makes
// one output pin per stream and delivers packets on a thread of its own.
// A seek goes to the key frame before the asked time; the segment starts at
// the asked time, so earlier packets carry negative times (preroll).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "av_input.h"
#include "baseclasses/amfilter.h"
#include "output_pin.h"
#include "outside_splitters/splitter_interfaces.h"
#include "program_list.h"
#include "raw_video_index.h"
#include "splitter_kinds.h"

namespace outside_splitters {

class CAvInputPin;

class CAvSplitterFilter final : public CBaseFilter,
                                public ISplitterParam,
                                public IContainerParam,
                                public ISplitterTimeInfo,
                                public IFileSourceFilter {
public:
    static CUnknown* CreateInstance(const SplitterKind* kind, LPUNKNOWN pUnk, HRESULT* phr);
    ~CAvSplitterFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // ISplitterParam and IContainerParam (one table of codes).
    STDMETHODIMP Set(DWORD code, void* value) override;
    STDMETHODIMP Get(DWORD code, void* value) override;
    // ISplitterTimeInfo
    STDMETHODIMP Query(DWORD code, void* value, void* reserved) override;
    // IFileSourceFilter (the H.265 source only)
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // The input pin's connection.
    // timeSeek: the upstream source when it seeks by time, or null.
    HRESULT OpenInput(IAsyncReader* reader, IBaseSrc* timeSeek);
    void CloseInput();

    // Seeking, through any output pin; only the first connected pin moves
    // the position, so the same seek coming over every pin acts once.
    // move: the start changed (else only the stop).
    HRESULT SeekFrom(CAvOutputPin* from, REFERENCE_TIME start, REFERENCE_TIME stop, bool move);

private:
    CAvSplitterFilter(const SplitterKind* kind, LPUNKNOWN pUnk);
    HRESULT OpenSource(std::unique_ptr<CByteSource> source);
    HRESULT CreatePins();
    void DeletePins();
    void StartDemux();
    void StopDemux();  // ends a blocked read and flushes nothing
    void DemuxLoop();
    CAvOutputPin* PinOfStream(int streamIndex);
    CAvOutputPin* MasterPin();
    void EnsureProgramList();
    // Lists a raw H.265 stream's pictures (see CRawVideoIndex).
    void IndexRawVideo();
    // Puts the input where the segment starting at start begins.
    void PositionInput(REFERENCE_TIME start);
    // Stops the demux thread, flushing downstream (m_seekLock held).
    void HaltDemuxFlushing();
    // Where the stream stands: the segment start plus the stream time.
    REFERENCE_TIME StreamPosition();
    // Marks the request's tracks; a pin whose track changes carries the new
    // one, from where the stream stands when it is streaming.
    HRESULT Switch(const ProgramSwitchRequest& request);

    struct Track {  // a stream a pin can carry
        int index;
        PinKind kind;
        CMediaType type;
    };

    const SplitterKind* const m_kind;
    CCritSec m_lock;      // the filter's lock
    CCritSec m_seekLock;  // Lock order: m_seekLock, then m_lock.
    CAvInputPin* m_input = nullptr;
    std::vector<CAvOutputPin*> m_pins;
    std::vector<Track> m_tracks;  // every stream with a type, in stream order
    std::unique_ptr<CAvInput> m_av;
    std::u16string m_fileName;

    std::thread m_demux;
    std::atomic<bool> m_stopDemux{false};
    bool m_positioned = true;  // the input stands at m_rtStart

    REFERENCE_TIME m_rtStart = 0, m_rtStop = 0, m_rtDuration = 0;
    REFERENCE_TIME m_readFrom =
        0;  // where reading starts: the segment start, or later after a switch
    REFERENCE_TIME m_pausedAt = 0;  // the stream time when the filter last paused
    CProgramList m_programs;
    CRawVideoIndex m_rawIndex;  // used by the demux thread, built before it starts
    int m_rawStream = -1;
    INT32 m_live = 0, m_subtitles = 0, m_userSeek = 0, m_helper = 0;
};

}  // namespace outside_splitters
