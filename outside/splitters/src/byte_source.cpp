/*
 * Serves the demultiplexer's reads at any position, from an upstream IAsyncReader or from a file
 * opened by path. Both Read methods clip the request to kMaxRead, so a short count is normal and
 * the caller goes on from the new position. Zero means the end and -1 a failure or an abort, and
 * Fail keeps the reason only for the former.
 */
#include "byte_source.h"

#include <algorithm>

#include "win32/file.h"
#include "win32/sync.h"

namespace outside_splitters {

namespace {
constexpr int kMaxRead = 1 << 18;  // one read never asks for more than this
// What the URL sources' readers answer besides the stock results: data not
// there yet (ask again), and the end with the bytes read before it.
constexpr HRESULT kReadNotYet = 4;
// Compared with the low byte only; the byte count sits above it, so 0x1405 means the end after
// 0x14 = 20 bytes.
constexpr HRESULT kReadEnded = 5;
constexpr HRESULT kReadNoData = 17;  // a live source gave up waiting: its end
constexpr DWORD kNotYetWaitMs = 10;
constexpr int kCapsTimeSeek = 0x302;  // IBaseSrc: seeks by time, not by byte position
}  // namespace

// The filter reference that QueryPinInfo hands out is released here; the returned interface
// carries its own, which the caller must release.
IBaseSrc* TimeSeekingSource(IPin* upstream) {
    PIN_INFO info = {};
    if (!upstream || FAILED(upstream->QueryPinInfo(&info)) || !info.pFilter) return nullptr;
    IBaseSrc* source = nullptr;
    info.pFilter->QueryInterface(IID_IBaseSrc, reinterpret_cast<void**>(&source));
    info.pFilter->Release();
    int caps = 0;
    // The match is exact: a source reporting further capability bits counts as not seeking by
    // time.
    if (source && (FAILED(source->GetCapabilities(&caps)) || caps != kCapsTimeSeek)) {
        source->Release();
        source = nullptr;
    }
    return source;
}

CAsyncReaderSource::CAsyncReaderSource(IAsyncReader* reader, IBaseSrc* timeSeek)
    : reader_(reader), timeSeek_(timeSeek) {
    reader_->AddRef();
    if (timeSeek_) timeSeek_->AddRef();
}

CAsyncReaderSource::~CAsyncReaderSource() {
    if (timeSeek_) timeSeek_->Release();
    reader_->Release();
}

bool CAsyncReaderSource::SeekTime(int64_t time, int64_t* position) {
    LONGLONG resultTime = 0, resultPosition = 0;
    int mode = 0;
    if (!timeSeek_ || FAILED(timeSeek_->Seek(time, &resultTime, &resultPosition, &mode)) ||
        resultPosition < 0)
        return false;
    *position = resultPosition;
    return true;
}

int64_t CAsyncReaderSource::Length() {
    LONGLONG total = 0, available = 0;
    if (FAILED(reader_->Length(&total, &available))) return -1;
    return total;
}

int CAsyncReaderSource::Read(int64_t position, uint8_t* buffer, int size) {
    if (aborted_ || position < 0 || size <= 0) return aborted_ ? -1 : 0;
    if (size > kMaxRead) size = kMaxRead;
    // With 1000 bytes in total, a read of 4096 at 900 becomes 100. An unknown length (-1) leaves
    // the size alone.
    const int64_t total = Length();
    if (total >= 0) {
        if (position >= total) return 0;
        if (size > total - position) size = static_cast<int>(total - position);
    }
    HRESULT hr = reader_->SyncRead(position, size, buffer);
    // A flush (Abort) ends the wait for data that is not there yet.
    while (hr == kReadNotYet && !aborted_) {
        Sleep(kNotYetWaitMs);
        hr = reader_->SyncRead(position, size, buffer);
    }
    if (aborted_) return -1;
    // Must come before the low-byte test below, since a failure such as 0x80070005 also ends in 5.
    if (FAILED(hr)) return Fail(hr);
    if (hr == kReadNoData) return 0;
    if ((hr & 0xFF) == kReadEnded) return std::min(size, static_cast<int>(hr >> 8));
    return size;
}

void CAsyncReaderSource::Abort(bool on) {
    // The flag goes up before the flush, so a read woken by BeginFlush already sees it and answers
    // -1 without recording a failure.
    CByteSource::Abort(on);
    if (on)
        reader_->BeginFlush();
    else
        reader_->EndFlush();
}

CFileSource::~CFileSource() {
    if (file_ && file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

HRESULT CFileSource::Open(LPCWSTR path) {
    file_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (!file_ || file_ == INVALID_HANDLE_VALUE) {
        file_ = nullptr;
        return E_FAIL;
    }
    LARGE_INTEGER size = {};
    // If the size can't be read, the file still opens and length_ stays -1, unknown.
    if (GetFileSizeEx(file_, &size)) length_ = size.QuadPart;
    return S_OK;
}

int CFileSource::Read(int64_t position, uint8_t* buffer, int size) {
    if (aborted_) return -1;
    if (!file_ || position < 0) return Fail(E_UNEXPECTED);
    if (size > kMaxRead) size = kMaxRead;
    LARGE_INTEGER at;
    at.QuadPart = position;
    DWORD got = 0;
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
        !ReadFile(file_, buffer, static_cast<DWORD>(size), &got, nullptr))
        return Fail(HRESULT_FROM_WIN32(GetLastError()));
    // ReadFile succeeds with zero bytes at or past the end, which gives the 0 that callers take as
    // the end.
    return static_cast<int>(got);
}

}  // namespace outside_splitters
