/*
 * Turns a name into a source filter with one output pin. Load has the derived class open the
 * stream, settles the media type and hands both to a new pin. Until then the filter has no pins,
 * and m_pPin also serves as the mark that a file is loaded. Load and GetCurFile share the filter
 * lock.
 */
#include "stream_source.h"

#include "dshow_filters/byte_streams.h"

CStreamSource::CStreamSource(CObjectName name, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(name, pUnk, &m_lock, clsid, phr) {}

CStreamSource::~CStreamSource() = default;

STDMETHODIMP CStreamSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CStreamSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pszFileName, E_POINTER);
    CAutoLock lock(&m_lock);
    if (m_pPin) return E_UNEXPECTED;  // one file per filter
    HRESULT hr = S_OK;
    std::shared_ptr<dshow_filters::ByteStream> stream = OpenStream(pszFileName, &hr);
    // A null stream is a failure even when OpenStream left a success code.
    if (!stream) return FAILED(hr) ? hr : E_FAIL;
    // A type given by the caller is taken as it is; only without one is the content examined.
    if (pmt) {
        m_type = *pmt;
    } else {
        m_type.InitMediaType();
        m_type.SetType(&MEDIATYPE_Stream);
        const GUID subtype = StreamSubtypeByCheckBytes(stream.get());
        m_type.SetSubtype(&subtype);
    }
    auto pin = std::make_unique<dshow_filters::CAsyncOutputPin>(this, &m_lock, &hr, u"Output");
    if (FAILED(hr)) return hr;
    pin->SetStream(std::move(stream), m_type);
    // Stored last, so a Load that failed earlier leaves no pin and can be tried again.
    m_pPin = std::move(pin);
    m_name = pszFileName;
    // Tells pin enumerators that the pin list has changed.
    IncrementPinVersion();
    return S_OK;
}

STDMETHODIMP CStreamSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppszFileName, E_POINTER);
    CAutoLock lock(&m_lock);
    *ppszFileName = nullptr;
    if (!m_pPin) return E_FAIL;
    // The name is a copy that the caller frees.
    HRESULT hr = AMGetWideString(m_name.c_str(), ppszFileName);
    if (SUCCEEDED(hr) && pmt) hr = CopyMediaType(pmt, &m_type);
    return hr;
}

CFileSourceAsync::CFileSourceAsync(LPUNKNOWN pUnk, HRESULT* phr)
    : CStreamSource(NAME("File Source (Async.)"), pUnk, CLSID_AsyncReader, phr) {}

CUnknown* CFileSourceAsync::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new (std::nothrow) CFileSourceAsync(pUnk, phr);
}

std::shared_ptr<dshow_filters::ByteStream> CFileSourceAsync::OpenStream(LPCOLESTR name,
                                                                        HRESULT* phr) {
    return dshow_filters::FileByteStream::Open(name, phr);
}
