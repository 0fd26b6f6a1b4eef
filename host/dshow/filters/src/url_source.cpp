// File Source (URL): the reader over a stream job of the outside network
// library. Reads look for the bytes without waiting and sleep a slice
// between looks, so a flush or a stop ends them; a stalled job fails them
// after its own time-out.
#include <atomic>
#include <chrono>
#include <thread>

#include "stream_source.h"
#include "wirewarden/wirewarden.h"

namespace {

constexpr std::chrono::milliseconds kReadSlice{5};

// Owns the job: the destructor ends it and then closes its handle.
class UrlByteStream final : public dshow_filters::ByteStream {
public:
    explicit UrlByteStream(HSMIJOB job) : m_job(job) {}
    ~UrlByteStream() override {
        smiExitStreamJob(m_job);
        smiCloseStreamJob(m_job);
    }

    // Gathers pieces until cb bytes are there. S_OK means all of them, S_FALSE a short read with
    // the count in pcbRead.
    HRESULT ReadAt(LONGLONG pos, LONG cb, BYTE* out, LONG* pcbRead) override {
        *pcbRead = 0;
        if (pos < 0 || cb < 0) return E_INVALIDARG;
        while (*pcbRead < cb) {
            // Tested on each round, so a cancel is noticed after at most one 5 ms sleep plus the
            // read call.
            if (m_cancelled) return VFW_E_WRONG_STATE;
            DWORD got = 0;
            const HRESULT r = smiReadDataNow(m_job, out + *pcbRead, pos + *pcbRead,
                                             static_cast<DWORD>(cb - *pcbRead), &got);
            *pcbRead += static_cast<LONG>(got);
            // With 60 bytes left, a request for 100 returns S_FALSE and 60.
            if (r == SMI_READ_END) return *pcbRead == cb ? S_OK : S_FALSE;
            // Bytes already copied are delivered as a short read; a failure shows as E_FAIL only
            // when there are none.
            if (r == SMI_READ_FAILED || FAILED(r)) return *pcbRead ? S_FALSE : E_FAIL;
            // Sleeps only when nothing came; after a partial read it asks for the rest at once.
            if (r == SMI_READ_NOTHING && !got) std::this_thread::sleep_for(kReadSlice);
        }
        return S_OK;
    }
    HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) override {
        LONGLONG total = 0, buffered = 0;
        const HRESULT hr = smiGetDataSize(m_job, &total, &buffered);
        // While the total is unknown, the buffered amount stands for both lengths, and
        // VFW_S_ESTIMATED tells the caller it may still grow.
        if (hr == SMI_E_NOT_YET_AVAILABLE || total <= 0) {
            *pTotal = *pAvailable = buffered;
            return VFW_S_ESTIMATED;
        }
        if (FAILED(hr)) return hr;
        *pTotal = total;
        *pAvailable = buffered;
        return S_OK;
    }
    void Cancel(bool cancelled) override { m_cancelled = cancelled; }

private:
    HSMIJOB m_job;
    // Atomic because Cancel is called while another thread may be inside ReadAt.
    std::atomic<bool> m_cancelled{false};
};

}  // namespace

CFileSourceUrl::CFileSourceUrl(LPUNKNOWN pUnk, HRESULT* phr)
    : CStreamSource(NAME("File Source (URL)"), pUnk, CLSID_URLReader, phr) {}

CUnknown* CFileSourceUrl::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new (std::nothrow) CFileSourceUrl(pUnk, phr);
}

std::shared_ptr<dshow_filters::ByteStream> CFileSourceUrl::OpenStream(LPCOLESTR name,
                                                                      HRESULT* phr) {
    HSMIJOB job = 0;
    *phr = smiInitStreamJob(&job, name, 0, nullptr);
    if (FAILED(*phr) || !job) return nullptr;
    *phr = smiStartStreamJob(job);
    // Made before the start result is checked: from here the stream owns the job, so if the start
    // failed its destructor ends and closes it.
    std::shared_ptr<UrlByteStream> stream(new (std::nothrow) UrlByteStream(job));
    if (FAILED(*phr) || !stream) {
        // Without a stream there is no owner, so the job is closed by hand.
        if (!stream) {
            smiCloseStreamJob(job);
            *phr = E_OUTOFMEMORY;
        }
        return nullptr;
    }
    return stream;
}
