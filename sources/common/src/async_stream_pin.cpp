// The reader pin.
#include "sourcecommon/async_stream_pin.h"

#include "baseclasses/amalloc.h"

namespace {
constexpr LONGLONG kUnits = 10000000;  // sample times carry byte positions x 10,000,000
}

CAsyncStreamPin::CAsyncStreamPin(CObjectName name, CBaseFilter* filter, CCritSec* lock,
                                 HRESULT* phr, IAsyncStream* stream, LPCWSTR pinName)
    : CBasePin(name, filter, lock, phr, pinName, PINDIR_OUTPUT), m_queue(stream) {}

CAsyncStreamPin::~CAsyncStreamPin() = default;

// A query for one of the three reader interfaces also sets the flag that CompleteConnect needs.
// ISrcReaderEx derives from IAsyncReader, so one pointer serves both IDs.
STDMETHODIMP CAsyncStreamPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IAsyncReader || riid == IID_ISrcReaderEx) {
        m_bQueriedForAsyncReader = TRUE;
        return GetInterface(static_cast<ISrcReaderEx*>(this), ppv);
    }
    if (riid == IID_IVQMediaReader) {
        m_bQueriedForAsyncReader = TRUE;
        return GetInterface(static_cast<IVQMediaReader*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAsyncStreamPin::CheckConnect(IPin* pin) {
    // Cleared before the base class check, so that a query from an earlier attempt cannot vouch
    // for this receiver.
    m_bQueriedForAsyncReader = FALSE;
    return CBasePin::CheckConnect(pin);
}

// Downstream has to pull its data through a reader interface. A receiver that has not asked for
// one by now could not get any bytes, so the connection is refused.
HRESULT CAsyncStreamPin::CompleteConnect(IPin*) {
    return m_bQueriedForAsyncReader ? S_OK : VFW_E_NO_TRANSPORT;
}

HRESULT CAsyncStreamPin::BreakConnect() {
    m_bQueriedForAsyncReader = FALSE;
    return S_OK;
}

// There is one type to offer, at position 0; higher positions end the enumeration.
HRESULT CAsyncStreamPin::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    CheckPointer(type, E_POINTER);
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = m_mt;
    return S_OK;
}

// The major type must match. A pin subtype of GUID_NULL or MEDIASUBTYPE_None accepts any subtype.
// A refusal is S_FALSE, which passes SUCCEEDED, so callers must compare with S_OK.
HRESULT CAsyncStreamPin::CheckMediaType(const CMediaType* type) {
    CAutoLock lock(m_pLock);
    if (*type->Type() != *m_mt.Type()) return S_FALSE;
    if (*type->Subtype() == *m_mt.Subtype() || *m_mt.Subtype() == GUID_NULL ||
        *m_mt.Subtype() == MEDIASUBTYPE_None)
        return S_OK;
    return S_FALSE;
}

HRESULT CAsyncStreamPin::TryAllocator(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = alloc->SetProperties(props, &actual);
    // SetProperties may succeed with other values than those asked for, so the actual alignment is
    // tested. With a stream alignment of 4, an actual 8 passes and 6 is refused.
    if (SUCCEEDED(hr) && actual.cbAlign > 0 && actual.cbAlign % Stream()->Alignment() != 0)
        hr = VFW_E_BADALIGN;
    return hr;
}

STDMETHODIMP CAsyncStreamPin::RequestAllocator(IMemAllocator* preferred,
                                               ALLOCATOR_PROPERTIES* props,
                                               IMemAllocator** actual) {
    CheckPointer(props, E_POINTER);
    CheckPointer(actual, E_POINTER);
    if (!Stream()) return E_UNEXPECTED;
    *actual = nullptr;
    LONG align = Stream()->Alignment();
    // The caller's props are changed in place. With a stream alignment of 512, 0 and 1000 both
    // become 512, while 1024 stays.
    if (props->cbAlign == 0 || props->cbAlign % align != 0) props->cbAlign = align;
    // An allocator that refuses the properties is no error; the pin then makes its own. The
    // reference added here belongs to the caller.
    if (preferred && SUCCEEDED(TryAllocator(preferred, props))) {
        preferred->AddRef();
        *actual = preferred;
        return S_OK;
    }
    HRESULT hr = S_OK;
    CMemAllocator* mem = new (std::nothrow) CMemAllocator(NAME("reader allocator"), nullptr, &hr);
    if (!mem) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete mem;
        return hr;
    }
    IMemAllocator* alloc = nullptr;
    // The new object starts without a reference and this query takes the first. Until it succeeds
    // the object has to be deleted by hand; afterwards Release frees it, or the reference passes
    // to the caller.
    hr = mem->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&alloc));
    if (FAILED(hr)) {
        delete mem;
        return E_NOINTERFACE;
    }
    hr = TryAllocator(alloc, props);
    if (SUCCEEDED(hr)) {
        *actual = alloc;
        return S_OK;
    }
    alloc->Release();
    return hr;
}

HRESULT CAsyncStreamPin::SampleRequest(IMediaSample* sample, LONGLONG* position, LONG* length,
                                       BYTE** buffer) {
    CheckPointer(sample, E_POINTER);
    if (!Stream()) return E_UNEXPECTED;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr)) return hr;
    // Times become bytes: start 40,960,000,000 and stop 51,200,000,000 give position 4096 and
    // length 1024.
    LONGLONG pos = start / kUnits;
    LONGLONG len = (stop - start) / kUnits;
    // The read writes len bytes into the sample's buffer, so a longer request is refused even if
    // clipping would have shortened it.
    if (pos < 0 || len < 0 || len > sample->GetSize()) return E_INVALIDARG;
    LONGLONG total = Stream()->Size(nullptr);
    if (pos + len > total) {
        LONG align = Stream()->Alignment();
        // The limit is the stream's end rounded up to the alignment, so that an aligned last read
        // stays whole. With total 1000 and alignment 512 it is 1024: 1024 bytes from 512 on are
        // cut to 512.
        LONGLONG rounded = align > 1 ? (total + align - 1) / align * align : total;
        if (pos + len > rounded) {
            // A position at or past the limit gives length 0, not an error. The stop time is
            // rewritten so that the sample's times agree with the clipped length.
            len = rounded > pos ? rounded - pos : 0;
            stop = (pos + len) * kUnits;
            sample->SetTime(&start, &stop);
        }
    }
    *position = pos;
    *length = static_cast<LONG>(len);
    return sample->GetPointer(buffer);
}

STDMETHODIMP CAsyncStreamPin::Request(IMediaSample* sample, DWORD_PTR user) {
    LONGLONG position = 0;
    LONG length = 0;
    BYTE* buffer = nullptr;
    HRESULT hr = SampleRequest(sample, &position, &length, &buffer);
    if (FAILED(hr)) return hr;
    // The sample itself is the context by which WaitForNext finds it again. No reference is added
    // here, so the caller must keep the sample alive.
    return m_queue.Request(position, length, buffer, sample, user);
}

STDMETHODIMP CAsyncStreamPin::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
    CheckPointer(sample, E_POINTER);
    CheckPointer(user, E_POINTER);
    LPVOID context = nullptr;
    LONG actual = 0;
    HRESULT hr = m_queue.WaitForNext(timeout, &context, user, &actual);
    *sample = static_cast<IMediaSample*>(context);
    if (*sample && SUCCEEDED(hr)) (*sample)->SetActualDataLength(actual);
    return hr;
}

STDMETHODIMP CAsyncStreamPin::SyncReadAligned(IMediaSample* sample) {
    LONGLONG position = 0;
    LONG length = 0;
    BYTE* buffer = nullptr;
    HRESULT hr = SampleRequest(sample, &position, &length, &buffer);
    if (FAILED(hr)) return hr;
    DWORD actual = 0;
    hr = Stream()->ReadAt(buffer, position, static_cast<DWORD>(length), &actual, 0);
    // Set on failure too: the sample must not keep the data length of an earlier use.
    sample->SetActualDataLength(static_cast<LONG>(actual));
    return hr;
}

STDMETHODIMP CAsyncStreamPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    if (!Stream()) return E_UNEXPECTED;
    // This interface has no place for a byte count, so the caller learns of a short read only from
    // the stream's result.
    return Stream()->ReadAt(buffer, position, static_cast<DWORD>(length), nullptr, 0);
}

STDMETHODIMP CAsyncStreamPin::Length(LONGLONG* total, LONGLONG* available) {
    if (!Stream()) return E_UNEXPECTED;
    // Size fills in available itself and returns the total, so either pointer is served without
    // the other.
    LONGLONG t = Stream()->Size(available);
    if (total) *total = t;
    return S_OK;
}

// Flushing goes to the queue alone; reads made directly on the stream are not part of it.
STDMETHODIMP CAsyncStreamPin::BeginFlush() { return m_queue.BeginFlush(); }
STDMETHODIMP CAsyncStreamPin::EndFlush() { return m_queue.EndFlush(); }

STDMETHODIMP CAsyncStreamPin::SetReaderOption(int code, int* value) {
    if (!Stream()) return E_UNEXPECTED;
    return Stream()->SetOption(code, value);
}

STDMETHODIMP CAsyncStreamPin::ReadAtDirect(BYTE* buffer, LONGLONG position, LONG length,
                                           LONG* actual, int flag) {
    if (!Stream()) return E_UNEXPECTED;
    DWORD n = 0;
    HRESULT hr = Stream()->ReadAt(buffer, position, static_cast<DWORD>(length), &n, flag);
    // The count is passed on for a failed read as well, so that the caller can use what did
    // arrive.
    if (actual) *actual = static_cast<LONG>(n);
    return hr;
}

HRESULT CAsyncStreamPin::PositionalRead(bool ex, LONGLONG position, LONG length, BYTE* buffer,
                                        LONGLONG* positionOut, DWORD* actual) {
    CheckPointer(buffer, E_POINTER);
    // Cleared before the stream is checked, so that E_UNEXPECTED comes with a count of 0. The
    // position is only echoed back, and not without a stream.
    if (actual) *actual = 0;
    if (!Stream()) return E_UNEXPECTED;
    if (positionOut) *positionOut = position;
    DWORD n = static_cast<DWORD>(length);
    return ex ? Stream()->ReadAtEx(buffer, position, n, actual)
              : Stream()->ReadAt(buffer, position, n, actual, 0);
}

STDMETHODIMP CAsyncStreamPin::ReadAt(LONGLONG position, LONG length, BYTE* buffer,
                                     LONGLONG* positionOut, DWORD* actual) {
    return PositionalRead(false, position, length, buffer, positionOut, actual);
}

STDMETHODIMP CAsyncStreamPin::ReadAtEx(LONGLONG position, LONG length, BYTE* buffer,
                                       LONGLONG* positionOut, DWORD* actual) {
    return PositionalRead(true, position, length, buffer, positionOut, actual);
}

STDMETHODIMP CAsyncStreamPin::GetAvailable(LONGLONG* first, LONGLONG* available) {
    if (!Stream()) return E_UNEXPECTED;
    // The available range is reported as starting at byte 0. Its end comes from Size, whose
    // returned total is not needed here.
    if (first) *first = 0;
    Stream()->Size(available);
    return S_OK;
}

STDMETHODIMP CAsyncStreamPin::GetTotal(LONGLONG* total) {
    if (!Stream()) return E_UNEXPECTED;
    LONGLONG t = Stream()->Size(nullptr);
    if (total) *total = t;
    return S_OK;
}

STDMETHODIMP CAsyncStreamPin::GetDuration(LONGLONG* duration) {
    if (!Stream()) return E_UNEXPECTED;
    return Stream()->GetDuration(duration);
}
