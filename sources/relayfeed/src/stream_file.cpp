// The push source's local file.
#include "stream_file.h"

#include "win32/text.h"

// Maps a stream time to a byte offset in proportion to the size and duration taken at
// construction. The size is measured by running to the end of the file, so the closing Seek also
// brings the file pointer back. When the open fails m_file stays null, which Read and Seek test on
// each call, while GetSize and GetPosition still succeed with 0.
CStreamFile::CStreamFile(LPCWSTR path, LONGLONG startTime, LONGLONG duration, HRESULT* phr)
    : m_duration(duration) {
    m_file = path ? std::fopen(win32::Narrow(path).c_str(), "rb") : nullptr;
    if (!m_file) {
        *phr = STREAMFILE_OPEN_FAILED;
        return;
    }
    if (std::fseek(m_file, 0, SEEK_END) == 0) m_size = std::ftell(m_file);
    if (m_size < 0) m_size = 0;
    Seek(startTime);
    *phr = S_OK;
}

CStreamFile::~CStreamFile() {
    if (m_file) std::fclose(m_file);
}

HRESULT CStreamFile::Read(BYTE* buffer, LONG length, LONG* got) {
    if (!buffer || !got || length < 0) return E_INVALIDARG;
    *got = 0;
    if (!m_file) return STREAMFILE_NO_FILE;
    size_t n = std::fread(buffer, 1, static_cast<size_t>(length), m_file);
    m_position += static_cast<LONGLONG>(n);
    *got = static_cast<LONG>(n);
    // A short read is still S_OK; the end is reported by the next call, which gets no bytes.
    // STREAMFILE_AT_END is positive, so SUCCEEDED accepts it.
    if (n > 0 || length == 0) return S_OK;
    return std::feof(m_file) ? STREAMFILE_AT_END : STREAMFILE_READ_FAULT;
}

HRESULT CStreamFile::Seek(LONGLONG time) {
    if (!m_file) return STREAMFILE_NO_FILE;
    LONGLONG position = 0;
    // With size 1000 and duration 200, time 50 gives byte 250. Times at or below 0 go to the
    // start.
    if (m_duration > 0 && time > 0)  // 128 bits: time x size passes 64 bits
        position = static_cast<LONGLONG>(static_cast<__int128>(time) * m_size / m_duration);
    if (std::fseek(m_file, static_cast<long>(position), SEEK_SET) != 0)
        return STREAMFILE_SEEK_FAILED;
    m_position = position;
    return S_OK;
}

HRESULT CStreamFile::GetSize(LONGLONG* size) const {
    if (!size) return E_POINTER;
    *size = m_size;
    return S_OK;
}

HRESULT CStreamFile::GetPosition(LONGLONG* position) const {
    if (!position) return E_POINTER;
    *position = m_position;
    return S_OK;
}
