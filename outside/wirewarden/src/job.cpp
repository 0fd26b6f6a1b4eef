/*
 * Carries out one stream job's operations on its source: setting parameters, probing the start,
 * reading, and copying out the probed bytes. Preprocess starts the source, reads its first bytes,
 * classifies them and keeps them for MediaHeader. The lock guards the parameters, time sink and
 * header and is not held across calls into the source; the cursor and time-out are atomics, so
 * Read works without it.
 */
#include "job.h"

#include "com/com.h"
#include "wirewarden/probe.h"
#include "win32/text.h"

namespace wirewarden {
namespace {
constexpr DWORD kProbeBytes = 16384;
constexpr size_t kProtocolInfoUnits = 1024;
}  // namespace

// The value is a number or a pointer, depending on the code. Queries write through the pointer and
// return at once; settings leave the switch and are recorded in params_, as are codes the switch
// does not know.
HRESULT Job::Parameter(int code, INT_PTR value) {
    switch (code) {
        case SMI_PARAM_TIMEOUT:
            if (value <= 0 || value > 0x7FFFFFFF) return E_INVALIDARG;
            timeoutMs_ = static_cast<DWORD>(value);
            source_->SetTimeout(static_cast<DWORD>(value));
            break;
        case SMI_PARAM_WINDOW:
            // The smallest window accepted is 262144 bytes.
            if (value < (256 << 10)) return E_INVALIDARG;
            source_->SetWindow(static_cast<size_t>(value));
            break;
        case SMI_PARAM_PROTOCOL_INFO_OUT: {
            auto* out = reinterpret_cast<WCHAR*>(value);
            if (!out) return E_POINTER;
            std::string info = source_->ProtocolInfo();
            if (info.empty()) return S_FALSE;
            // No buffer size is passed in, so the caller's buffer must have room for 1024 units.
            win32::WCopyBounded(out, kProtocolInfoUnits, win32::Utf8ToUtf16(info).c_str());
            return S_OK;
        }
        case SMI_PARAM_FLAGS: {
            auto* out = reinterpret_cast<int*>(value);
            if (!out) return E_POINTER;
            DWORD flags = 0;
            if (source_->Seekable()) flags |= SMI_FLAG_RANGES;
            if (source_->LengthKnown()) flags |= SMI_FLAG_LENGTH_KNOWN;
            *out = static_cast<int>(flags);
            return S_OK;
        }
        // Live is the exact opposite of SMI_FLAG_LENGTH_KNOWN.
        case SMI_PARAM_LIVE: {
            auto* out = reinterpret_cast<int*>(value);
            if (!out) return E_POINTER;
            *out = source_->LengthKnown() ? 0 : 1;
            return S_OK;
        }
        case SMI_PARAM_FAILURE_OUT: {
            auto* out = reinterpret_cast<HRESULT*>(value);
            if (!out) return E_POINTER;
            *out = source_->Failure();
            return S_OK;
        }
        case SMI_PARAM_TIME_SINK: {
            // This lock ends with the case's braces; the one after the switch takes the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> lk(mu_);
            timeSink_ = reinterpret_cast<IStreamingTime*>(value);
            break;
        }
        default:
            break;
    }
    std::lock_guard<std::mutex> lk(mu_);
    try {
        params_[code] = value;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT Job::Preprocess(int* kind, int* subKind) {
    HRESULT hr = source_->Start(timeoutMs_);
    if (FAILED(hr)) return hr;
    std::vector<BYTE> head;
    try {
        head.resize(kProbeBytes);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    DWORD got = 0;
    // Reads from offset 0 on the source directly, leaving cursor_ alone, so a later sequential
    // read still begins at the start.
    hr = source_->Read(head.data(), 0, kProbeBytes, &got, true, timeoutMs_);
    // What came before a stall is probed; the start then resumes the job.
    if (hr == SMI_READ_FAILED && got == 0) return E_FAIL;
    // A 500-byte resource leaves a 500-byte header, not 16384 bytes padded with zeros.
    head.resize(got);
    int k = 0, s = 0;
    ProbeMediaKind(head.data(), head.size(), &k, &s);
    if (kind) *kind = k;
    if (subKind) *subKind = s;
    {
        std::lock_guard<std::mutex> lk(mu_);
        header_.swap(head);
    }
    // The player takes the graph's duration once the length is known.
    if (listener_ && source_->LengthKnown()) listener_->OnStreamingEvent(SMI_EVENT_PREPARED);
    return S_OK;
}

// Position -1 continues at the cursor, and an explicit position moves it too. With the cursor at
// 1000, asking for 500 bytes and getting 200 leaves it at 1200. A zero length reads nothing but
// still sets the cursor.
HRESULT Job::Read(void* buffer, LONGLONG position, DWORD length, DWORD* read, bool wait) {
    if (read) *read = 0;
    if (!buffer && length) return E_POINTER;
    if (position < -1) return E_INVALIDARG;
    LONGLONG pos = position == -1 ? cursor_.load() : position;
    DWORD got = 0;
    HRESULT hr = SMI_READ_OK;
    if (length) hr = source_->Read(static_cast<BYTE*>(buffer), pos, length, &got, wait, timeoutMs_);
    cursor_ = pos + got;
    if (read) *read = got;
    return hr;
}

HRESULT Job::MediaHeader(void* buffer, INT_PTR size) {
    std::lock_guard<std::mutex> lk(mu_);
    // A null buffer asks for the header's size. Sizes and counts travel as non-negative HRESULTs,
    // so they pass as success.
    if (!buffer) return static_cast<HRESULT>(header_.size());
    if (size < 0) return E_INVALIDARG;
    size_t n = std::min(header_.size(), static_cast<size_t>(size));
    if (n) std::memcpy(buffer, header_.data(), n);  // no bytes yet: an empty header
    return static_cast<HRESULT>(n);
}

}  // namespace wirewarden
