// Byte streams over a file of the host and over bytes in memory.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "dshow_filters/async_reader.h"

namespace dshow_filters {

class FileByteStream : public ByteStream {
public:
    // Opens the file for shared reading; null and *phr set on failure.
    static std::shared_ptr<FileByteStream> Open(LPCWSTR path, HRESULT* phr);
    ~FileByteStream() override;

    HRESULT ReadAt(LONGLONG pos, LONG cb, BYTE* out, LONG* pcbRead) override;
    HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;

private:
    FileByteStream(HANDLE file, LONGLONG size) : m_file(file), m_size(size) {}
    std::mutex m_lock;  // the file position
    HANDLE m_file;
    LONGLONG m_size;
};

class MemoryByteStream : public ByteStream {
public:
    explicit MemoryByteStream(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}
    HRESULT ReadAt(LONGLONG pos, LONG cb, BYTE* out, LONG* pcbRead) override;
    HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    const std::vector<BYTE>& Bytes() const { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
};

// Copies what of [pos, pos + cb) lies in [0, size) of data; S_FALSE when short.
HRESULT CopyRange(const BYTE* data, LONGLONG size, LONGLONG pos, LONG cb, BYTE* out, LONG* pcbRead);

}  // namespace dshow_filters
