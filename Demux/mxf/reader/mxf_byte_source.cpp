/*
 * Serves positional reads from a file descriptor or a memory block, with no current position kept
 * between calls. The file source needs a successful Open first and reports the length taken at
 * that moment; both sources reject negative arguments.
 */
#include "mxfreader/mxf_byte_source.h"
#include "mxfreader/mxf_result.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CMxfFileSource::~CMxfFileSource() {
    if (m_fd >= 0) close(m_fd);
}

bool CMxfFileSource::Open(const char* path) {
    if (m_fd >= 0) close(m_fd);
    m_fd = open(path, O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return false;
    struct stat st;
    if (fstat(m_fd, &st) != 0) {
        close(m_fd);
        m_fd = -1;
        return false;
    }
    m_length = st.st_size;
    return true;
}

HRESULT CMxfFileSource::Length(LONGLONG* total) {
    if (m_fd < 0) return MXF_E_FAIL;
    *total = m_length;
    return MXF_S_OK;
}

HRESULT CMxfFileSource::SyncRead(LONGLONG pos, LONG len, BYTE* buffer) {
    if (m_fd < 0 || pos < 0 || len < 0) return MXF_E_FAIL;
    LONG done = 0;
    // pread may deliver fewer bytes than asked, so the loop continues at pos + done; reaching the
    // end of the file early fails the whole read.
    while (done < len) {
        ssize_t n = pread(m_fd, buffer + done, static_cast<size_t>(len - done), pos + done);
        if (n <= 0) return MXF_E_FAIL;
        done += static_cast<LONG>(n);
    }
    return MXF_S_OK;
}

HRESULT CMxfMemorySource::Length(LONGLONG* total) {
    *total = static_cast<LONGLONG>(m_size);
    return MXF_S_OK;
}

HRESULT CMxfMemorySource::SyncRead(LONGLONG pos, LONG len, BYTE* buffer) {
    // Comparing len with the remainder avoids overflow in pos + len: with size 100 and pos 90, a
    // len of 20 exceeds 10 and fails.
    if (pos < 0 || len < 0 || static_cast<uint64_t>(pos) > m_size ||
        static_cast<uint64_t>(len) > m_size - static_cast<uint64_t>(pos))
        return MXF_E_FAIL;
    if (len > 0) std::memcpy(buffer, m_data + pos, static_cast<size_t>(len));
    return MXF_S_OK;
}
