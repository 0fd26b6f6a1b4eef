/*
 * Reads byte ranges from an open file or from a vector, clamping each range to a known size so
 * that a read past the end comes back short with S_FALSE instead of failing. The file's size is
 * taken once at opening and bounds the later reads and Length. Reads of one file share its
 * position, so seek and read run together under m_lock.
 */
#include "dshow_filters/byte_streams.h"

#include <cstring>

#include "win32/file.h"

namespace dshow_filters {

HRESULT CopyRange(const BYTE* data, LONGLONG size, LONGLONG pos, LONG cb, BYTE* out,
                  LONG* pcbRead) {
    *pcbRead = 0;
    if (pos < 0 || cb < 0) return E_INVALIDARG;
    if (pos >= size) return cb == 0 ? S_OK : S_FALSE;
    // With size 10, pos 8 and cb 4 this gives 2 bytes and S_FALSE. The check above keeps size -
    // pos positive.
    const LONGLONG n = std::min<LONGLONG>(cb, size - pos);
    std::memcpy(out, data + pos, static_cast<size_t>(n));
    *pcbRead = static_cast<LONG>(n);
    return n == cb ? S_OK : S_FALSE;
}

std::shared_ptr<FileByteStream> FileByteStream::Open(LPCWSTR path, HRESULT* phr) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // HRESULT_FROM_WIN32(0) would be S_OK, so a zero error code is turned into E_FAIL.
        const DWORD error = GetLastError();
        *phr = error ? HRESULT_FROM_WIN32(error) : E_FAIL;
        return nullptr;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        *phr = E_FAIL;
        return nullptr;
    }
    std::shared_ptr<FileByteStream> stream(new (std::nothrow) FileByteStream(file, size.QuadPart));
    // Without an object nothing else owns the handle; once one exists, its destructor closes it.
    if (!stream) {
        CloseHandle(file);
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    *phr = S_OK;
    return stream;
}

FileByteStream::~FileByteStream() { CloseHandle(m_file); }

HRESULT FileByteStream::ReadAt(LONGLONG pos, LONG cb, BYTE* out, LONG* pcbRead) {
    *pcbRead = 0;
    if (pos < 0 || cb < 0) return E_INVALIDARG;
    if (pos >= m_size) return cb == 0 ? S_OK : S_FALSE;
    const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(cb, m_size - pos));
    std::lock_guard<std::mutex> lock(m_lock);
    LARGE_INTEGER at{};
    at.QuadPart = pos;
    if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN)) return E_FAIL;
    DWORD got = 0;
    while (got < want) {
        DWORD n = 0;
        if (!ReadFile(m_file, out + got, want - got, &n, nullptr)) return E_FAIL;
        // Other writers are allowed, so the file may have become shorter than m_size; without this
        // the loop would never end.
        if (n == 0) break;
        got += n;
    }
    *pcbRead = static_cast<LONG>(got);
    return got == static_cast<DWORD>(cb) ? S_OK : S_FALSE;
}

HRESULT FileByteStream::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    *pTotal = *pAvailable = m_size;
    return S_OK;
}

HRESULT MemoryByteStream::ReadAt(LONGLONG pos, LONG cb, BYTE* out, LONG* pcbRead) {
    return CopyRange(m_bytes.data(), static_cast<LONGLONG>(m_bytes.size()), pos, cb, out, pcbRead);
}

HRESULT MemoryByteStream::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    *pTotal = *pAvailable = static_cast<LONGLONG>(m_bytes.size());
    return S_OK;
}

}  // namespace dshow_filters
