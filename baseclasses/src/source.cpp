// CSource and CSourceStream.
#include "baseclasses/source.h"

#include <cstdio>

#include "ravobase/runtime.h"

CSource::CSource(CObjectName name, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr)
    : CBaseFilter(name, lpunk, &m_cStateLock, clsid, phr), m_iPins(0), m_paStreams(nullptr) {}

CSource::CSource(CObjectName name, LPUNKNOWN lpunk, CLSID clsid)
    : CBaseFilter(name, lpunk, &m_cStateLock, clsid), m_iPins(0), m_paStreams(nullptr) {}

// Deletes from the end, so RemovePin has nothing to shift. The loop relies on ~CSourceStream
// calling RemovePin, which lowers m_iPins and frees the array with the last pin.
CSource::~CSource() {
    // Each pin takes itself off the list as it goes.
    while (m_iPins != 0) delete m_paStreams[m_iPins - 1];
}

// Grows the array by one: with 2 pins a 3-slot array is allocated, both pointers are copied and
// the new pin goes to index 2. The old array is untouched until then, so a failed allocation
// leaves the list as it was.
HRESULT CSource::AddPin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    CSourceStream** paStreams = new (std::nothrow) CSourceStream*[m_iPins + 1];
    if (!paStreams) return E_OUTOFMEMORY;
    for (int i = 0; i < m_iPins; i++) paStreams[i] = m_paStreams[i];
    paStreams[m_iPins] = pStream;
    delete[] m_paStreams;
    m_paStreams = paStreams;
    m_iPins++;
    IncrementPinVersion();
    return S_OK;
}

// Shifts the later pins down, so their indices, and the ids QueryId derives from them, drop by
// one. A pin that is not listed gives S_FALSE.
HRESULT CSource::RemovePin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; i++) {
        if (m_paStreams[i] != pStream) continue;
        if (m_iPins == 1) {
            delete[] m_paStreams;
            m_paStreams = nullptr;
        } else {
            for (int j = i; j + 1 < m_iPins; j++) m_paStreams[j] = m_paStreams[j + 1];
        }
        m_iPins--;
        IncrementPinVersion();
        return S_OK;
    }
    return S_FALSE;
}

int CSource::GetPinCount() {
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
    CAutoLock lock(&m_cStateLock);
    return (n >= 0 && n < m_iPins) ? m_paStreams[n] : nullptr;
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    // Ids count from 1 and indices from 0, so id "1" becomes index 0. GetPin gives null outside
    // the range, which ends as VFW_E_NOT_FOUND with *ppPin null.
    int i = Ravo_WStrToInt(Id) - 1;
    CBasePin* pin = GetPin(i);
    *ppPin = pin;
    if (!pin) return VFW_E_NOT_FOUND;
    pin->AddRef();
    return S_OK;
}

int CSource::FindPinNumber(IPin* iPin) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i)
        if (static_cast<IPin*>(m_paStreams[i]) == iPin) return i;
    return -1;
}

CSourceStream::CSourceStream(CObjectName name, HRESULT* phr, CSource* ps, LPCWSTR pPinName)
    : CAMThread(phr), CBaseOutputPin(name, ps, ps->pStateLock(), phr, pPinName), m_pFilter(ps) {
    // The pin enlists itself here and its destructor takes it out again, so the filter must
    // outlive the pin. Success leaves an error already in *phr untouched.
    HRESULT hr = m_pFilter->AddPin(this);
    if (FAILED(hr) && phr) *phr = hr;
}

CSourceStream::~CSourceStream() { m_pFilter->RemovePin(this); }

// The string comes from CoTaskMemAlloc, so the caller has to free it with CoTaskMemFree.
STDMETHODIMP CSourceStream::QueryId(LPWSTR* Id) {
    CheckPointer(Id, E_POINTER);
    // FindPinNumber gives -1 for an unlisted pin, which becomes 0 here and is refused.
    int i = 1 + m_pFilter->FindPinNumber(this);
    if (i < 1) return VFW_E_NOT_FOUND;
    char number[12];
    std::snprintf(number, sizeof(number), "%d", i);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(WCHAR) * sizeof(number)));
    if (!*Id) return E_OUTOFMEMORY;
    size_t k = 0;
    for (; number[k]; ++k) (*Id)[k] = static_cast<WCHAR>(number[k]);
    (*Id)[k] = 0;
    return S_OK;
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
    CAutoLock lock(m_pFilter->pStateLock());
    CMediaType mt;
    GetMediaType(&mt);
    return mt == *pMediaType ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CAutoLock lock(m_pFilter->pStateLock());
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(pMediaType);
}

// The order matters: the base call commits the buffers before a worker can ask for one, Create
// starts the thread, Init waits for the result of OnThreadCreate, and Pause then sets the buffer
// loop going.
HRESULT CSourceStream::Active() {
    CAutoLock lock(m_pFilter->pStateLock());
    if (m_pFilter->IsActive()) return S_FALSE;
    // A source may leave some of its pins unconnected.
    if (!IsConnected()) return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (!Create()) return E_FAIL;
    hr = Init();
    if (FAILED(hr)) return hr;
    return Pause();
}

HRESULT CSourceStream::Inactive() {
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected()) return S_OK;
    // Decommit first: the worker may be waiting for one of our own buffers.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr)) return hr;
    // Stop ends the buffer loop, Exit ends ThreadProc, and Close waits for the thread to finish.
    if (ThreadExists()) {
        hr = Stop();
        if (FAILED(hr)) return hr;
        hr = Exit();
        if (FAILED(hr)) return hr;
        Close();
    }
    return S_OK;
}

DWORD CSourceStream::ThreadProc() {
    Command com;
    // Until CMD_INIT arrives, other commands are answered with E_UNEXPECTED, since a sender stays
    // blocked until it gets a Reply.
    do {
        com = GetRequest();
        if (com != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (com != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        // OnThreadDestroy runs even after a failed OnThreadCreate, so an override must cope with a
        // partial set-up.
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(S_OK);

    Command cmd;
    do {
        cmd = GetRequest();
        switch (cmd) {
            case CMD_EXIT:
            case CMD_STOP:
                Reply(S_OK);
                break;
            case CMD_RUN:
            case CMD_PAUSE:
                // Replies before entering the loop, which may last for the whole stream; the
                // sender would otherwise wait until it ended.
                Reply(S_OK);
                DoBufferProcessingLoop();
                break;
            default:
                Reply(static_cast<DWORD>(E_NOTIMPL));
                break;
        }
    } while (cmd != CMD_EXIT);
    return FAILED(OnThreadDestroy()) ? 1 : 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    Command com;
    // Delivers samples until a request is waiting. Run and pause are acknowledged and the loop
    // goes on. Stop is left unanswered here, because CheckRequest only peeks: ThreadProc then
    // reads the same request and replies to it.
    do {
        while (!CheckRequest(&com)) {
            IMediaSample* pSample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                // Decommitted: a stop command is on its way.
                Sleep(1);
                continue;
            }
            hr = FillBuffer(pSample);
            if (hr == S_OK) {
                hr = Deliver(pSample);
                pSample->Release();
                // S_FALSE downstream (flushing or stopping) or an error ends the run.
                if (hr != S_OK) return S_OK;
            } else if (hr == S_FALSE) {
                pSample->Release();
                DeliverEndOfStream();
                return S_OK;
            } else {
                // Any other result is an error: downstream gets its end of stream before the abort
                // is reported.
                pSample->Release();
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        if (com == CMD_RUN || com == CMD_PAUSE)
            Reply(S_OK);
        else if (com != CMD_STOP)
            Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (com != CMD_STOP);
    return S_FALSE;
}
