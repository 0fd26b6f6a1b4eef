// An output pin that offers IAsyncReader over a byte stream: requests are
// queued and filled when the downstream pin waits for them. Flushing, and
// the filter stopping, end a read that waits for data; a read that comes
// after the stop goes ahead (a puller is made active before its source).
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "baseclasses/amfilter.h"

namespace dshow_filters {

// The bytes behind the reader.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Up to cb bytes at pos into out; *pcbRead gets the count. S_OK when all
    // were read, S_FALSE when fewer (end of data), a failure otherwise. May
    // wait for data; answers VFW_E_WRONG_STATE once cancelled.
    virtual HRESULT ReadAt(LONGLONG pos, LONG cb, BYTE* out, LONG* pcbRead) = 0;
    virtual HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) = 0;
    // A flush or a stop begins (true) or ends (false).
    virtual void Cancel(bool cancelled) { (void)cancelled; }
};

// Lock order: the filter lock, then m_queueLock; the stream is read with
// neither held.
class CAsyncOutputPin : public CBasePin, public IAsyncReader {
public:
    CAsyncOutputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CAsyncOutputPin() override;

    // The stream and the one type offered; called while disconnected.
    void SetStream(std::shared_ptr<ByteStream> stream, const CMediaType& mt);
    ByteStream* Stream() const { return m_stream.get(); }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // IAsyncReader
    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                  IMemAllocator** ppActual) override;
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    // One method serves IPin and IAsyncReader; nobody flushes an output pin
    // through IPin, so both are the reader's flush.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    struct Pending {
        IMediaSample* sample;  // the requester's reference, held until handed back
        DWORD_PTR user;
    };
    HRESULT FillSample(IMediaSample* pSample);
    void Cancel(bool cancelled);
    void ResumeAfterStop();

    std::shared_ptr<ByteStream> m_stream;
    CMediaType m_type;
    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<Pending> m_queue;
    bool m_bFlushing = false;
    bool m_bStopped = true;
    bool m_bStopCancel = false;  // the stream is cancelled by Inactive alone
};

}  // namespace dshow_filters
