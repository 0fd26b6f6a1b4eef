// Shares the upstream IAsyncReader (and the URL sources' positional
// IVQMediaReader, when offered) between the pull thread and the parser's
// byte source; every read is made under the holder's lock.
#pragma once

#include <atomic>

#include "baseclasses/combase.h"
#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"
#include "interfaces/vqmediareader.h"

namespace demux {

class CReaderHolder {
public:
    // Read's answer while the stop flag is set.
    static constexpr HRESULT kReadStopped = 6;
    // How long Read waits before asking a source that has no data yet again.
    static constexpr DWORD kNotYetRetryMs = 10;

    // Asks pUpstream for IAsyncReader and IVQMediaReader; Reader() is null
    // when it has no IAsyncReader.
    explicit CReaderHolder(IUnknown* pUpstream);

    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut,
                     LONG* bytesOut);
    HRESULT Length(LONGLONG* total);
    // Through IVQMediaReader when offered: asked again every 10 ms while the
    // data is not there yet, kReadStopped once the stop flag is set; an
    // ended stream or a failure answer E_FAIL with no bytes; other statuses
    // are returned with the reader's position and count. Else SyncRead.
    HRESULT Read(LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut,
                 LONG* bytesOut);
    // IVQMediaReader's total, else IAsyncReader's length.
    HRESULT Total(LONGLONG* total);
    // Ends a Read that waits for data (Stop and seeks).
    void SetStop(bool stop) { m_bStop = stop; }
    bool UsesMediaReader() const { return m_pMediaReader != nullptr; }
    HRESULT BeginFlush();
    HRESULT EndFlush();
    // Hands back every request the reader still completes.
    void CleanupCancelled();
    IAsyncReader* Reader() const { return m_pReader; }
    IUnknown* Upstream() const { return m_pUpstream; }

    void AddRef() { ++m_cRef; }
    void Release();

    CReaderHolder(const CReaderHolder&) = delete;
    CReaderHolder& operator=(const CReaderHolder&) = delete;

private:
    ~CReaderHolder() = default;

    IAsyncReader* m_pReader;                   // referenced
    IVQMediaReader* m_pMediaReader = nullptr;  // referenced
    std::atomic<bool> m_bStop{false};
    IUnknown* m_pUpstream;  // not referenced
    std::atomic<LONG> m_cRef{1};
    CCritSec m_lock;
};

}  // namespace demux
