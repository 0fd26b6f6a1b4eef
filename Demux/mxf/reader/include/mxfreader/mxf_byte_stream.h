// Buffered byte stream the MXF parser reads through: a 32 KB window over the
// source with byte, big-endian and BER reads and seeks that stay inside the
// window when they can.
#pragma once

#include "mxfreader/mxf_byte_source.h"

#include <memory>

class CMxfByteStream {
public:
    static constexpr int kBufferSize = 32768;
    static constexpr int kShortSeek = 4096;

    explicit CMxfByteStream(IMxfByteSource* source) : m_source(source) {}

    bool Restart();
    int ReadByte();
    uint16_t ReadBE16();
    uint32_t ReadBE32();
    uint64_t ReadBE64();
    // BER length of a KLV; -1 when the length needs more than 8 bytes.
    LONGLONG ReadBerLength();
    // Copies up to size bytes; the count copied, or a negative error.
    int Read(BYTE* dst, int size);
    // SEEK_SET (0) or SEEK_CUR (1); the new position or -1.
    LONGLONG Seek(LONGLONG offset, int whence);
    LONGLONG Tell() { return Seek(0, 1); }
    LONGLONG Size();
    // Clears the end flag and refills once; true when still at the end.
    bool RetryAfterEnd();
    // The end flag set by a refill that delivered nothing, confirmed by one retry.
    bool AtEnd() { return m_eof && RetryAfterEnd(); }
    int Error() const { return m_error; }
    LONGLONG SeekCount() const { return m_seekCount; }
    LONGLONG BytesRead() const { return m_bytesRead; }

private:
    int ReadSource(BYTE* dst, int n);
    void Refill();
    LONGLONG BufferStart() const { return m_pos - (m_end - m_buffer.get()); }

    IMxfByteSource* m_source;
    std::unique_ptr<BYTE[]> m_buffer;
    BYTE* m_ptr = nullptr;
    BYTE* m_end = nullptr;
    LONGLONG m_pos = 0;
    bool m_eof = false;
    LONGLONG m_seekCount = 0;
    LONGLONG m_bytesRead = 0;
    int m_error = 0;
};
