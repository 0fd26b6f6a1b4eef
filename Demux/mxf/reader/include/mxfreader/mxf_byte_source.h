// Where the MXF reader gets its bytes: the splitter's reader holder, a file or
// memory. Positional reads only.
#pragma once

#include <win32/types.h>

class IMxfByteSource {
public:
    // Total length of the input; a failure leaves *total untouched.
    virtual HRESULT Length(LONGLONG* total) = 0;
    // Reads exactly len bytes at pos; a short read is a failure.
    virtual HRESULT SyncRead(LONGLONG pos, LONG len, BYTE* buffer) = 0;

protected:
    ~IMxfByteSource() = default;
};

// Reads a file through pread.
class CMxfFileSource final : public IMxfByteSource {
public:
    CMxfFileSource() = default;
    ~CMxfFileSource();
    CMxfFileSource(const CMxfFileSource&) = delete;
    CMxfFileSource& operator=(const CMxfFileSource&) = delete;

    bool Open(const char* path);
    HRESULT Length(LONGLONG* total) override;
    HRESULT SyncRead(LONGLONG pos, LONG len, BYTE* buffer) override;

private:
    int m_fd = -1;
    LONGLONG m_length = 0;
};

// Reads a caller-owned block of memory.
class CMxfMemorySource final : public IMxfByteSource {
public:
    CMxfMemorySource(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    HRESULT Length(LONGLONG* total) override;
    HRESULT SyncRead(LONGLONG pos, LONG len, BYTE* buffer) override;

private:
    const BYTE* m_data;
    size_t m_size;
};
