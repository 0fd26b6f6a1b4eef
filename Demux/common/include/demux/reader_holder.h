// Shares the upstream IAsyncReader between the pull thread and the parser's
// byte source; every call is made under the holder's lock.
#pragma once

#include <atomic>

#include "baseclasses/combase.h"
#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"

namespace demux {

class CReaderHolder {
public:
    // Asks pUpstream for IAsyncReader; Reader() is null when it has none.
    explicit CReaderHolder(IUnknown* pUpstream);

    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer, LONGLONG* positionOut,
                     LONG* bytesOut);
    HRESULT Length(LONGLONG* total);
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

    IAsyncReader* m_pReader;  // referenced
    IUnknown* m_pUpstream;    // not referenced
    std::atomic<LONG> m_cRef{1};
    CCritSec m_lock;
};

}  // namespace demux
