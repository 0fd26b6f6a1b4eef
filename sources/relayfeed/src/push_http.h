// Relayfeed's filter: one stream job of the network library driven through
// IVqMediaStreaming, and one push pin over it.
#pragma once

#include <atomic>

#include "baseclasses/source.h"
#include "push_stream.h"
#include "relayfeed/relayfeed.h"
#include "sourcecommon/net_watcher.h"
#include "sourcecommon/stream_job.h"

class CPushHttp : public CSource,
                  public IFileSourceFilter,
                  public IVqMediaStreaming,
                  public streamjob::INetChangeHandler {
public:
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    // The watcher and the folder of the DTCP-IP sink are handed in for tests.
    CPushHttp(LPUNKNOWN outer, HRESULT* phr, streamjob::CNetWatcher* watcher,
              const char* moduleFolder);
    ~CPushHttp() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR path, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* path, AM_MEDIA_TYPE* type) override;

    // IVqMediaStreaming
    STDMETHODIMP InitStreamJob(LPCWSTR url, DWORD flags, IStreamingState* listener,
                               const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ParameterOperate(int code, INT_PTR value) override;
    STDMETHODIMP PreprocessStreamJob(int* kind, int* subKind) override;
    STDMETHODIMP StartStreamJob() override;
    STDMETHODIMP StopStreamJob() override;
    STDMETHODIMP ExitStreamJob() override;
    STDMETHODIMP IsReadyToOutput() override;
    STDMETHODIMP SpeedupStreamJob() override;
    STDMETHODIMP GetDataSize(LONGLONG* total, LONGLONG* buffered) override;
    STDMETHODIMP SetPlayState(int state) override;
    STDMETHODIMP CloseStreamJob() override;

    void NetworkChanged(bool restored) override;

    CPushHttpStream* Pin() const { return m_pPin; }
    HSMIJOB Job() const { return m_stream.Job(); }
    // The filter's type (not the pin's, which the probe decides).
    void GetFilterType(CMediaType* type);

private:
    CCritSec m_csOwn;  // the path and the type
    streamjob::CVqUrlStream m_stream;
    CPushHttpStream* m_pPin = nullptr;
    CMediaType m_mt;
    LPOLESTR m_pPath = nullptr;
    std::atomic<int> m_playState{0};
    streamjob::CNetWatcher* m_pWatcher;
};
