// What a stream job reads from: a local file or a remote resource.
#pragma once

#include <string>

#include "com/com.h"

namespace wirewarden {

struct JobEvents;

class Source {
public:
    virtual ~Source() = default;
    // Begins (or resumes) the transfer and waits, at most timeoutMs, for the
    // answer to arrive; a refused or failed start is reported.
    virtual HRESULT Start(DWORD timeoutMs) = 0;
    virtual HRESULT Stop() = 0;
    // Reads up to length bytes at position; with wait it blocks until they
    // are all there, the end, a failure, Exit or the time-out.
    virtual HRESULT Read(BYTE* buffer, LONGLONG position, DWORD length, DWORD* got, bool wait,
                         DWORD timeoutMs) = 0;
    virtual HRESULT Size(LONGLONG* total, LONGLONG* buffered) = 0;
    // Starts over at a time of the medium (a DLNA time seek on the network).
    virtual HRESULT SeekTime(double milliseconds) = 0;
    // Releases running reads; every later read fails. Final.
    virtual void Exit() = 0;
    // Exit, then wait for the source's own threads (not from one of them).
    virtual void Shutdown() { Exit(); }
    virtual void SetTimeout(DWORD) {}
    virtual void SetWindow(size_t) {}
    virtual bool Lost() = 0;
    // Why a lost source failed; S_OK when it did not.
    virtual HRESULT Failure() { return S_OK; }
    virtual bool Ready() = 0;
    virtual bool Seekable() = 0;
    virtual bool LengthKnown() = 0;
    virtual std::string ProtocolInfo() = 0;
};

}  // namespace wirewarden
