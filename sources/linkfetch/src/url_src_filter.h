// Linkfetch's filter: one stream job of the network library driven through
// IVqMediaStreaming, or opened by IFileSourceFilter::Load.
#pragma once

#include "linkfetch/linkfetch.h"
#include "sourcecommon/net_watcher.h"
#include "url_reader.h"

// The control's calls and the reader base meet in the one job held by m_stream. Results flow back
// through the protected overrides, which the base uses to reach the control's callbacks, while
// NetworkChanged comes from the watcher and may restart the job without the control asking.
class CVqUrlSrcFilter : public CVqUrlReader,
                        public IVqMediaStreaming,
                        public IFileSourceFilter,
                        public IBaseSrc,
                        public streamjob::INetChangeHandler {
public:
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    // The watcher is handed in so tests can script it.
    CVqUrlSrcFilter(LPUNKNOWN outer, HRESULT* phr, streamjob::CNetWatcher* watcher);
    ~CVqUrlSrcFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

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

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR url, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* type) override;

    // IBaseSrc
    STDMETHODIMP GetCapabilities(int* caps) override;
    // Neither method writes its output arguments. The size in bytes comes from GetDataSize, and
    // the filter's own seek goes through the graph.
    STDMETHODIMP GetDuration(LONGLONG*) override { return E_FAIL; }
    STDMETHODIMP Seek(LONGLONG, LONGLONG*, LONGLONG*, int*) override { return E_NOTIMPL; }

    void OnOutputConnected(IPin* receivingPin) override;
    void NetworkChanged(bool restored) override;

protected:
    void SendStreamingEvent(int type) override;
    void SendStreamingTime(int first, int second) override;
    // Lets the base speed up the job by the same path the control uses.
    HRESULT Speedup() override { return SpeedupStreamJob(); }

private:
    void StoreUrl(LPCWSTR url);
    void SetOutputType(const AM_MEDIA_TYPE* type);
    void ApplyMediaKind(int kind);

    // Not owned and may be null. It must outlive the filter, whose destructor unregisters from it.
    streamjob::CNetWatcher* m_pWatcher;
    // Recursive because the callbacks run with it held: a listener that calls GetCurFile or
    // ParameterOperate from inside its callback would otherwise deadlock.
    std::recursive_mutex m_callbackLock;  // guards the URL and the two control callbacks
    // Owned, allocated with CoTaskMemAlloc; null until a job is initialized or loaded.
    WCHAR* m_pUrl = nullptr;
    // Set and cleared through ParameterOperate. The control must keep it alive until it is cleared
    // or the filter is gone.
    IStreamingTime* m_pTime = nullptr;       // the control's, not referenced
    // Replaced by each successful InitStreamJob; while null, the filter's events are dropped.
    IStreamingState* m_pListener = nullptr;  // the control's, not referenced
};
