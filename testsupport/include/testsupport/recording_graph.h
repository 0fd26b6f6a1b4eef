// A stand-in filter graph that records what its filters ask of it: the
// IMediaControl and IMediaSeeking calls and the events sent to its sink,
// with scripted duration and position. Filters added to it leave it when
// its last reference goes, as they leave a real graph.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/dshow.h"

namespace testsupport {

class RecordingGraph final : public IFilterGraph,
                             public IMediaControl,
                             public IMediaSeeking,
                             public IMediaEventSink {
public:
    // Made with one reference; withSeeking false answers no IMediaSeeking.
    static RecordingGraph* Create(bool withSeeking = true);

    std::atomic<LONGLONG> duration{0};  // 100-ns units; 0 fails GetDuration
    std::atomic<LONGLONG> position{0};
    std::atomic<HRESULT> controlAnswer{S_OK};

    // "Pause", "Run", "GetState", "Seek <100-ns>", in call order.
    std::vector<std::string> Calls() const;
    int Count(const std::string& call) const;
    std::vector<LONG> Events() const;      // codes sent to the event sink
    LONG_PTR EventParam(LONG code) const;  // first parameter of the last such event
    bool WaitForEvent(LONG code, int ms) const;
    bool WaitForCall(const std::string& call, int count, int ms) const;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* filter) override;
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin* pin) override { return pin->Disconnect(); }
    STDMETHODIMP SetDefaultSyncSource() override { return S_OK; }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, DWORD, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, OLECHAR**, UINT, DWORD, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, DWORD, WORD, tagDISPPARAMS*, tagVARIANT*, tagEXCEPINFO*,
                        UINT*) override {
        return E_NOTIMPL;
    }
    // IMediaControl
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(LONG timeout, OAFilterState* state) override;
    STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP StopWhenReady() override { return E_NOTIMPL; }

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeFormat(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDuration(LONGLONG* d) override;
    STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentPosition(LONGLONG* p) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                              DWORD stopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

    // IMediaEventSink
    STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

private:
    explicit RecordingGraph(bool withSeeking) : seeking_(withSeeking) {}
    ~RecordingGraph();
    void Record(const std::string& call);

    bool seeking_;
    std::atomic<ULONG> refs_{1};
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
    std::vector<std::pair<LONG, LONG_PTR>> events_;
    std::vector<IBaseFilter*> filters_;  // referenced
};

}  // namespace testsupport
