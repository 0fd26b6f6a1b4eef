/*
 * Serves a byte vector held by the filter through one output pin, which offers the asynchronous
 * reader of its base class and a positional reader of its own. Both read from one stream object,
 * which copies whatever part of the requested range lies within the vector. A positional read
 * first looks at a counter set by the test and, while that is not zero, reports that the data is
 * not there yet and counts the answer. The stream only points to the filter's vector, so the
 * vector must stay in place while anything reads.
 */
#include "positional_reader.h"

#include <algorithm>
#include <cstring>

namespace speechtest {

namespace {

class Bytes : public dshow_filters::ByteStream {
public:
    explicit Bytes(const std::vector<BYTE>* bytes) : bytes_(bytes) {}
    HRESULT ReadAt(LONGLONG pos, LONG cb, BYTE* out, LONG* pcbRead) override {
        const LONGLONG size = static_cast<LONGLONG>(bytes_->size());
        // The range is cut to the data: with 100 bytes, 20 asked for at 90 give 10, and a position
        // of 100 or below 0 gives none. The minimum is taken in 64 bits, so a large remainder is
        // not truncated before the comparison.
        const LONG n =
            pos < 0 || pos >= size ? 0 : static_cast<LONG>(std::min<LONGLONG>(cb, size - pos));
        if (n > 0) std::memcpy(out, bytes_->data() + pos, static_cast<size_t>(n));
        *pcbRead = n;
        // A short read, even of no bytes, is S_FALSE and not an error; the count tells how much
        // came.
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) override {
        *pTotal = *pAvailable = static_cast<LONGLONG>(bytes_->size());
        return S_OK;
    }

private:
    const std::vector<BYTE>* bytes_;
};

}  // namespace

class PositionalReaderFilter::Pin : public dshow_filters::CAsyncOutputPin, public IVQMediaReader {
public:
    Pin(PositionalReaderFilter* filter, HRESULT* phr)
        : CAsyncOutputPin(filter, &filter->lock_, phr, u"Output"), filter_(filter) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IVQMediaReader)
            return GetInterface(static_cast<IVQMediaReader*>(this), ppv);
        return CAsyncOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP ReadAt(LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut,
                        DWORD* actual) override {
        const int left = filter_->notYet_.load();
        // A positive count falls by one per read, so 3 means three such answers and data on the
        // fourth. A negative one is never lowered and lasts until the test sets another. The
        // buffer and the out values stay untouched.
        if (left != 0) {
            if (left > 0) filter_->notYet_--;
            filter_->notYetAnswers_++;
            return READ_STATUS_NOT_YET;
        }
        LONG got = 0;
        Stream()->ReadAt(position, length, buffer, &got);
        if (positionOut) *positionOut = position;
        if (actual) *actual = static_cast<DWORD>(got);
        // A short read passes its byte count on, so that the status can depend on whether anything
        // was read.
        return got == length ? READ_STATUS_ALL : ReadEnded(static_cast<DWORD>(got));
    }
    STDMETHODIMP ReadAtEx(LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut,
                          DWORD* actual) override {
        return ReadAt(position, length, buffer, positionOut, actual);
    }
    STDMETHODIMP GetAvailable(LONGLONG* first, LONGLONG* available) override {
        if (first) *first = 0;
        if (available) *available = static_cast<LONGLONG>(filter_->bytes_.size());
        return S_OK;
    }
    STDMETHODIMP GetTotal(LONGLONG* total) override {
        *total = static_cast<LONGLONG>(filter_->bytes_.size());
        return S_OK;
    }
    STDMETHODIMP GetDuration(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved1(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2(void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3(void*, void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4(void*, void*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaHeader(void*, void*, void*) override { return E_NOTIMPL; }

private:
    PositionalReaderFilter* filter_;
};

PositionalReaderFilter::PositionalReaderFilter(std::vector<BYTE> bytes)
    : CBaseFilter(NAME("positional reader"), nullptr, &lock_, GUID_NULL), bytes_(std::move(bytes)) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<Pin>(this, &hr);
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Stream);
    // The null subtype names no format, so a splitter has to recognise the stream from its bytes.
    mt.SetSubtype(&MEDIASUBTYPE_NULL);
    // The stream gets the address of the member, already filled by the initializer list; the
    // parameter has been moved from and ends with the constructor.
    pin_->SetStream(std::make_shared<Bytes>(&bytes_), mt);
}

PositionalReaderFilter* PositionalReaderFilter::Create(std::vector<BYTE> bytes) {
    auto* f = new PositionalReaderFilter(std::move(bytes));
    // Base class objects start with a count of zero. Without this reference the first AddRef and
    // Release pair would delete the filter under its creator.
    f->NonDelegatingAddRef();
    return f;
}

IPin* PositionalReaderFilter::Output() { return pin_.get(); }

CBasePin* PositionalReaderFilter::GetPin(int n) { return n == 0 ? pin_.get() : nullptr; }

}  // namespace speechtest
