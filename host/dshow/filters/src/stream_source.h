// A source filter of one IAsyncReader output pin over a stream opened by
// name: File Source (Async.) over host files, File Source (URL) over the
// outside network library.
#pragma once

#include <memory>
#include <string>

#include "dshow_filters/async_reader.h"

class CStreamSource : public CBaseFilter, public IFileSourceFilter {
public:
    ~CStreamSource() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override { return m_pPin ? 1 : 0; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pPin.get() : nullptr; }

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

protected:
    CStreamSource(CObjectName name, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr);
    virtual std::shared_ptr<dshow_filters::ByteStream> OpenStream(LPCOLESTR name, HRESULT* phr) = 0;

private:
    CCritSec m_lock;
    std::unique_ptr<dshow_filters::CAsyncOutputPin> m_pPin;
    std::u16string m_name;
    CMediaType m_type;
};

// The stream subtype of the first check-bytes entry under MEDIATYPE_Stream in
// the host registry that matches the stream, else MEDIASUBTYPE_NULL.
GUID StreamSubtypeByCheckBytes(dshow_filters::ByteStream* stream);

class CFileSourceAsync final : public CStreamSource {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

protected:
    std::shared_ptr<dshow_filters::ByteStream> OpenStream(LPCOLESTR name, HRESULT* phr) override;

private:
    CFileSourceAsync(LPUNKNOWN pUnk, HRESULT* phr);
};

class CFileSourceUrl final : public CStreamSource {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

protected:
    std::shared_ptr<dshow_filters::ByteStream> OpenStream(LPCOLESTR name, HRESULT* phr) override;

private:
    CFileSourceUrl(LPUNKNOWN pUnk, HRESULT* phr);
};
