// The URL source filter: one stream and one output pin per opened URL.
#pragma once

#include <mutex>

#include "url_reader.h"
#include "webfetch/webfetch.h"
#include "webfetch_engine/url_stream.h"

class CVqUrlSrcFilter : public CVqUrlReader,
                        public IFileSourceFilter,
                        public IBaseSrc,
                        public IHttpSrc {
public:
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    CVqUrlSrcFilter(LPUNKNOWN outer, HRESULT* phr);
    ~CVqUrlSrcFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR url, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* type) override;
    // IBaseSrc
    STDMETHODIMP GetCapabilities(int* caps) override;
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    STDMETHODIMP Seek(LONGLONG time, LONGLONG* resultTime, LONGLONG* resultPosition,
                      int* seekMode) override;
    // IHttpSrc
    STDMETHODIMP GetContentType(int* type) override;
    STDMETHODIMP_(BYTE) IsLive() override;
    STDMETHODIMP SetNoDataWarnings(int firstSeconds, int repeatSeconds) override;
    STDMETHODIMP SetParameter(int code, void* value) override;
    STDMETHODIMP GetParameter(int code, void* value) override;

private:
    CVqUrlStream* FirstStream() const;
    CVqUrlStream* NewStream(const VqStreamSettings& settings);
    void CloseStreams();
    HRESULT OpenList(const HttpSrcOpenList* list, bool keepPins);
    HRESULT OpenEntry(int index, const HttpSrcOpenEntry& entry, const VqStreamSettings& block,
                      bool keepPins);
    HRESULT StreamDataList(const HttpSrcStreamDataList* list);
    HRESULT StreamData(const HttpSrcStreamData* data);
    HRESULT ForEachStream(int index, int* value);

    // Lock order: the filter lock, then the stream lock.
    std::recursive_mutex m_streamLock;  // the streams' data blocks and their reassignment
    int m_nStreams = 0;
    CVqUrlStream** m_ppStreams = nullptr;
    VqStreamSettings m_params;
    WebfetchEnv m_env;
};

// The media type of a stream of the given container kind.
void BuildStreamType(int containerKind, CMediaType* type);
// The URL an open list entry is opened with (Ravo_Free it), or null when it is used as given.
WCHAR* UrlWithLocalAddress(const WCHAR* url, const WCHAR* localAddressText);
