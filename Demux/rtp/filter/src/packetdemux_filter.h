// CPacketdemux: the RTP/RTSP source-splitter. It opens an RTSP session or a
// session-description file through the session library, keeps the packets
// per track and delivers H.264 and audio frames on "Video" and "Audio", or
// offers a transport or program stream on one "TS" or "PS" pin.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "baseclasses/amfilter.h"
#include "demux/packet/packet_output_pin.h"
#include "demux/packet/packet_puller.h"
#include "hrefbroker/hrefhandler.h"
#include "packetdemux/packetdemux.h"
#include "rtpengine/rtp_parser.h"
#include "webfetch/webfetch.h"

extern const AMOVIESETUP_FILTER g_PacketdemuxSetup;

// Settings of the [Packetdemux] section.
struct PacketdemuxSettings {
    int dumpOutput = 0;
    int quendalOEM = 0;
    int checkFormatSize = 65536;
    int mustVideoAndAudio = 0;
    int dumpInput = 0;
};

// The session factory: the library's export, or a test's.
void SetHrefFactoryForTest(PFN_auiCreateHrefhandler factory);  // null restores
IHrefhandler* CreateHrefSession();
// Where "Avcore.ini" is read: beside the module, or a test's folder.
void SetSettingsFolderForTest(const char* folder);  // null restores
// Load's waits for a parameter set in the stream and for the probe's answer
// (5 s each); tests shorten them. 0 restores.
void SetLoadWaitsForTest(DWORD streamInfoMs, DWORD probeMs);
DWORD StreamInfoWaitMs();
DWORD ProbeWaitMs();

// Lock order: state, then processing; the pin-list lock is a leaf taken
// inside either. The seeking lock is only handed to the pins. The library's
// callback takes no filter lock (the tracks guard their own lists).
class CPacketdemux : public CBaseFilter,
                     public IFileSourceFilter,
                     public IBaseSrc,
                     public IRTPControl,
                     public rtp::IRTPTrackNotifier,
                     public rtp::IRTPEStreamTrackNotifier,
                     public demux::packet::IPullerOwner,
                     public demux::packet::IPacketByteSource {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CPacketdemux() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IBaseFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    const AMOVIESETUP_FILTER* GetSetupData() override { return &g_PacketdemuxSetup; }

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // IBaseSrc
    STDMETHODIMP GetCapabilities(int* caps) override;
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    STDMETHODIMP Seek(LONGLONG time, LONGLONG* actualTime, LONGLONG* reserved, int* flag) override;

    // IRTPControl
    STDMETHODIMP GetPayloadType(int* type) override;
    STDMETHODIMP NotImplemented(INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP NoOperation(INT_PTR) override { return S_OK; }
    STDMETHODIMP GetStreamInfo(int code, RtpProgramInfo** info) override;
    STDMETHODIMP LoadSDP(LPCOLESTR fileName, LPCOLESTR localAddress) override;

    // IRTPTrackNotifier
    HRESULT Resume() override;
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override;
    // IRTPEStreamTrackNotifier
    HRESULT NotifySendData(const BYTE* frame, DWORD length, const BYTE* extra, DWORD extraLength,
                           LONGLONG pts, BOOL hasPts, int streamType) override;
    HRESULT NotifyEOS(int streamType) override;

    // The filter's own operations.
    virtual void BeginFlush();
    virtual void EndFlush();
    virtual void EndOfStream();
    virtual HRESULT Receive(bool first);
    virtual void RemovePins();

    // The session library's push callback.
    static int DataCallback(const BYTE* data, int length, unsigned dataType, void* context);
    static int ReceiveDataForQuendal(const BYTE* data, int length, unsigned dataType,
                                     void* context);

    // Test seams.
    const PacketdemuxSettings& Settings() const { return m_settings; }
    rtp::CRTPParser* Parser() const { return m_pRTPParser.get(); }
    IHrefhandler* Session() const { return m_pIHrefhandler; }
    rtp::CRTPTrack* ByteTrack() const { return m_pByteTrack.get(); }
    static bool ParseIPAddress(const char* text, BYTE out[4]);

private:
    CPacketdemux(LPUNKNOWN pUnk, HRESULT* phr);

    // IPullerOwner
    int PullStep(bool first) override;
    void PullEndOfStream() override;
    void PullBeginFlush() override { BeginFlush(); }
    void PullEndFlush() override { EndFlush(); }
    void PullCommandPending(bool pending) override;
    // IPacketByteSource
    HRESULT ReadBytes(LONGLONG position, LONG length, BYTE* buffer) override;
    void ResetBytes() override;

    // Opening (packetdemux_open.cpp).
    bool CreateHrefObject();
    void ReleaseSession();
    HRESULT Init();
    HRESULT OpenRTSP();
    HRESULT OpenSDP();
    HRESULT CreateStreams();
    HRESULT AddPin(const WCHAR* name, int mode, LONG count, LONG size, const CMediaType& mt,
                   demux::packet::COutputPin** out);
    HRESULT BuildVideoType(CMediaType* mt);
    HRESULT BuildAudioType(CMediaType* mt);
    void ReadDuration();
    bool HandleQuendalOEM();
    std::string AnsiName() const;

    CCritSec m_csProcess;
    CCritSec m_csSeeking;
    CCritSec m_csState;
    CCritSec m_csPins;

    IHrefhandler* m_pIHrefhandler = nullptr;
    LONGLONG m_llDurationMs = -1;
    bool m_bDurationKnown = false;
    std::vector<demux::packet::COutputPin*> m_pins;  // referenced
    std::u16string m_fileName;
    bool m_bHaveName = false;
    CMediaType m_loadType;
    std::unique_ptr<demux::packet::CImplPuller> m_pPuller;
    std::unique_ptr<rtp::CRTPTrack> m_pByteTrack;
    std::unique_ptr<rtp::CRTPParser> m_pRTPParser;
    PacketdemuxSettings m_settings;
    demux::packet::COutputPin* m_pVideoPin = nullptr;
    demux::packet::COutputPin* m_pAudioPin = nullptr;
    std::unique_ptr<RtpProgramInfo> m_pProgramInfo;
    std::vector<RtpTrackInfo> m_trackInfo;
    // The program-stream probe.
    HANDLE m_hQuendalParserEvent = nullptr;
    std::vector<BYTE> m_probeBuffer;
    size_t m_probeFill = 0;
    rtp::ProbeCounters m_probeCounters;
};
