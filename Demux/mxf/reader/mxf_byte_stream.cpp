/*
 * Turns positional source reads into a sequential stream over one buffer. The buffer holds the
 * bytes just before m_pos, the source position of the next refill, and m_ptr walks through it up
 * to m_end, so the logical position is m_pos less the unread bytes. Restart must come first
 * because it allocates the buffer. Reads refill on demand, and a seek either moves m_ptr or
 * empties the window.
 */
#include "mxfreader/mxf_byte_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

// Clamps the request to what remains, since the source treats a short read as failure. Returns 0
// at the end and -1 on error, and leaves m_pos to the caller.
int CMxfByteStream::ReadSource(BYTE* dst, int n) {
    LONGLONG total = 0;
    if (!m_source || m_source->Length(&total) < 0) return -1;
    if (m_pos >= total) return 0;
    if (n > total - m_pos) n = static_cast<int>(total - m_pos);
    if (n <= 0) return 0;
    if (m_source->SyncRead(m_pos, n, dst) < 0) return -1;
    return n;
}

void CMxfByteStream::Refill() {
    if (!m_buffer) return;
    int n = ReadSource(m_buffer.get(), kBufferSize);
    if (n > 0) {
        m_pos += n;
        m_ptr = m_buffer.get();
        m_end = m_buffer.get() + n;
        m_bytesRead += n;
    } else {
        // The window and m_pos stay as they were, so seeking back into the buffered bytes still
        // works.
        m_eof = true;
        if (n < 0) m_error = n;
    }
}

bool CMxfByteStream::Restart() {
    if (!m_buffer) {
        m_buffer.reset(new (std::nothrow) BYTE[kBufferSize]);
        if (!m_buffer) return false;
    }
    std::memset(m_buffer.get(), 0, kBufferSize);
    m_ptr = m_end = m_buffer.get();
    // Position and flags start over, but the seek and byte counters keep running.
    m_pos = 0;
    m_eof = false;
    m_error = 0;
    if (!m_source) return false;
    LONGLONG total = 0;
    if (m_source->Length(&total) < 0 || total <= 0) return false;
    int n = static_cast<int>(std::min<LONGLONG>(total, kBufferSize));
    int got = ReadSource(m_buffer.get(), n);
    if (got <= 0) {
        m_eof = true;
        if (got < 0) m_error = got;
        return false;
    }
    m_end = m_buffer.get() + got;
    m_pos = got;
    m_bytesRead += got;
    m_ptr = m_buffer.get();
    return true;
}

int CMxfByteStream::ReadByte() {
    if (m_ptr >= m_end && !m_eof) Refill();
    if (m_ptr < m_end) return *m_ptr++;
    // The end also reads as 0, so callers must use AtEnd to tell it from a real zero byte.
    return 0;
}

uint16_t CMxfByteStream::ReadBE16() {
    uint16_t v = static_cast<uint16_t>(ReadByte() << 8);
    return static_cast<uint16_t>(v | ReadByte());
}

uint32_t CMxfByteStream::ReadBE32() {
    // Fast path when all four bytes are buffered; otherwise the byte-wise path refills across the
    // window's edge.
    if (m_end - m_ptr >= 4) {
        uint32_t v = (uint32_t(m_ptr[0]) << 24) | (uint32_t(m_ptr[1]) << 16) |
                     (uint32_t(m_ptr[2]) << 8) | m_ptr[3];
        m_ptr += 4;
        return v;
    }
    uint32_t v = static_cast<uint32_t>(ReadBE16()) << 16;
    return v | ReadBE16();
}

uint64_t CMxfByteStream::ReadBE64() {
    uint64_t v = static_cast<uint64_t>(ReadBE32()) << 32;
    return v | ReadBE32();
}

// A first byte below 0x80 is the length itself; otherwise its low seven bits count the length
// bytes: 83 00 10 00 gives 4096. A lone 0x80 gives 0.
LONGLONG CMxfByteStream::ReadBerLength() {
    int first = ReadByte();
    if (first < 0x80) return first;
    int count = first & 0x7F;
    if (count > 8) return -1;
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | static_cast<uint64_t>(ReadByte());
    // A length beyond the signed range cannot describe any input.
    if (v > static_cast<uint64_t>(INT64_MAX)) return -1;
    return static_cast<LONGLONG>(v);
}

int CMxfByteStream::Read(BYTE* dst, int size) {
    int done = 0;
    while (done < size) {
        int avail = static_cast<int>(m_end - m_ptr);
        if (avail > 0) {
            int n = std::min(avail, size - done);
            std::memcpy(dst + done, m_ptr, static_cast<size_t>(n));
            m_ptr += n;
            done += n;
            continue;
        }
        if (m_eof || !m_buffer) break;
        if (size - done >= kBufferSize) {
            // Large reads go straight to the caller's memory.
            int n = ReadSource(dst + done, size - done);
            if (n <= 0) {
                m_eof = true;
                if (n < 0) m_error = n;
                break;
            }
            m_pos += n;
            m_bytesRead += n;
            // An empty window at the new m_pos keeps BufferStart correct after the bypass.
            m_ptr = m_end = m_buffer.get();
            done += n;
            continue;
        }
        Refill();
    }
    // Bytes already copied take precedence over an error, which the next call that copies nothing
    // reports.
    if (done > 0) return done;
    if (size <= 0) return 0;
    if (m_error) return m_error;
    return RetryAfterEnd() ? -1 : 0;
}

LONGLONG CMxfByteStream::Seek(LONGLONG offset, int whence) {
    if (!m_buffer) return -1;
    LONGLONG start = BufferStart();
    LONGLONG current = start + (m_ptr - m_buffer.get());
    if (whence == 1) {
        if (offset == 0) return current;
        if ((offset > 0 && current > INT64_MAX - offset)) return -1;
        offset += current;
    } else if (whence != 0) {
        return -1;
    }
    if (offset < 0) return -1;
    LONGLONG dataLen = m_end - m_buffer.get();
    // The window's end is included: m_ptr then equals m_end and the next read refills.
    if (offset >= start && offset <= start + dataLen) {
        m_ptr = m_buffer.get() + (offset - start);
        m_eof = false;
        return offset;
    }
    // Short forward gaps are read through instead of counted as a seek.
    if (offset > start + dataLen && offset <= start + dataLen + kShortSeek) {
        while (m_pos < offset) {
            Refill();
            if (m_eof) return -1;
        }
        // Steps back from the new end: after a window ending at 32768, a seek to 33000 with a full
        // refill to 65536 lands at index 232.
        m_ptr = m_end - (m_pos - offset);
        m_eof = false;
        return offset;
    }
    if (offset > Size()) return -1;
    // Nothing is read yet; the empty window makes the next read refill from offset.
    m_ptr = m_end = m_buffer.get();
    m_pos = offset;
    ++m_seekCount;
    m_eof = false;
    return offset;
}

LONGLONG CMxfByteStream::Size() {
    LONGLONG total = 0;
    if (!m_source || m_source->Length(&total) < 0) return 0;
    return total;
}

bool CMxfByteStream::RetryAfterEnd() {
    m_eof = false;
    // Unread bytes already prove this is not the end, so the source is asked only when the window
    // is used up.
    if (m_ptr >= m_end) Refill();
    return m_eof;
}
