// Relayfeed's output pin: a worker that reads the filter's stream job in
// blocks and pushes them downstream, decrypted through the DTCP-IP sink
// library when a DTCP host was given; with time seeking passed to the job.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "baseclasses/seeking.h"
#include "baseclasses/source.h"
#include "dtcpip_sink/dtcpip_sink.h"
#include "relayfeed/relayfeed.h"
#include "sourcecommon/stream_job.h"
#include "stream_file.h"

class CPushHttpStream;

class CPushHttpSeeking final : public CSourceSeeking {
public:
    CPushHttpSeeking(CPushHttpStream* pin, LPUNKNOWN outer, HRESULT* phr, CCritSec* lock);
    STDMETHODIMP SetRate(double rate) override;
    REFERENCE_TIME Start();
    REFERENCE_TIME Stop();
    REFERENCE_TIME Duration();
    double Rate();
    void SetDuration(REFERENCE_TIME duration);

protected:
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override { return S_OK; }

private:
    CPushHttpStream* m_pPin;
};

// Lock order: the filter's state lock, the pin lock, the seeking lock, then
// m_dtcpLock (the DTCP handles are replaced and used under it).
class CPushHttpStream : public CSourceStream, public IPushHttpSrc, public IDTCPIP_API {
public:
    CPushHttpStream(HRESULT* phr, CSource* filter, streamjob::CVqUrlStream* stream,
                    const char* moduleFolder);
    ~CPushHttpStream() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPushHttpSrc
    STDMETHODIMP SetDuration(LONGLONG duration) override;
    STDMETHODIMP ReadAtPos(LONGLONG position, LONG size, BYTE* buffer, DWORD* actual) override;
    STDMETHODIMP SetMediaKind(int kind, int subKind) override;
    // IDTCPIP_API
    STDMETHODIMP Set_Dtct_IP_Port(const char* host, int port) override;

    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT CompleteConnect(IPin* receivingPin) override;
    STDMETHODIMP Notify(IBaseFilter*, Quality) override { return S_OK; }

    // The filter's Load: a local file sized and positioned at each start.
    HRESULT OpenLocalFile(LPCWSTR path);
    // Flush, stop and restart the worker after a seek or a rate change.
    void UpdateFromSeek();
    bool TakeSeekPending() { return m_seekPending.exchange(false); }
    int StreamKind() const { return m_kind.load(); }

protected:
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadStartPlay() override;
    HRESULT DoBufferProcessingLoop() override;

private:
    friend class CPushHttpSeeking;
    void FindStreamKind();
    // Destroys the depacketiser and makes a fresh one over the key exchange.
    void RenewDepacketer();
    bool DtcpInForce() const { return m_dtcp && m_pSink && m_hDepacketer; }

    CCritSec m_csPin;
    CCritSec m_csSeeking;
    std::unique_ptr<CPushHttpSeeking> m_seeking;
    streamjob::CVqUrlStream* m_pStream;

    LONGLONG m_streamTime = 0;
    LONGLONG m_timeStep = 20;
    std::atomic<int> m_kind{PUSH_KIND_NONE};
    std::atomic<bool> m_kindKnown{false};
    std::unique_ptr<CStreamFile> m_file;
    LONGLONG m_fileSize = 0;
    bool m_firstSample = true;
    std::atomic<bool> m_seekPending{false};

    std::mutex m_dtcpLock;  // everything DTCP below
    HMODULE m_hSinkModule = nullptr;
    IDtcpipSink* m_pSink = nullptr;
    HDTCPAKE m_hAke = nullptr;
    HDTCPDEPACKETER m_hDepacketer = nullptr;
    bool m_dtcp = false;
    char* m_pHost = nullptr;
    unsigned short m_port = 0;
    BYTE m_carry[kDtcpBlock] = {};
    int m_carryLength = 0;
    int m_samples = 0;
};

constexpr LONG kPushSampleSize = 10240;
constexpr LONG kPushSampleCount = 10;
constexpr LONGLONG kReadAtPosLimit = 1 << 20;
