/*
 * Writes the header with zero sizes, appends audio behind it, and lets Update go back to fill in
 * the sizes. A null m_file means closed, and SetFormat, Append, Update and Close then do nothing.
 */
#include "wav_writer.h"

namespace {
void Put32(std::FILE* f, unsigned long long v) {
    const BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                       static_cast<BYTE>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

size_t Padded(size_t size) { return size + (size & 1); }
}  // namespace

bool WavWriter::Open(const std::string& path, const BYTE* format, size_t formatSize) {
    // Finishes a file still open before its path and format are replaced.
    Close();
    m_path = path;
    m_format.assign(format, format + formatSize);
    return WriteHeader();
}

bool WavWriter::WriteHeader() {
    // Opened anew so a shorter format chunk leaves no stale bytes behind.
    m_file = std::fopen(m_path.c_str(), "wb");
    if (!m_file) return false;
    m_dataSize = 0;
    m_inFormat = true;
    std::fwrite("RIFF", 1, 4, m_file);
    Put32(m_file, 0);
    std::fwrite("WAVEfmt ", 1, 8, m_file);
    Put32(m_file, m_format.size());
    std::fwrite(m_format.data(), 1, m_format.size(), m_file);
    if (m_format.size() & 1) std::fputc(0, m_file);
    std::fwrite("data", 1, 4, m_file);
    Put32(m_file, 0);
    return true;
}

void WavWriter::SetFormat(const BYTE* format, size_t formatSize) {
    if (!m_file) return;
    const std::vector<BYTE> next(format, format + formatSize);
    if (next == m_format) {
        m_inFormat = true;
        return;
    }
    // The header can no longer change once data follows it, so the differing audio is skipped.
    if (m_dataSize > 0) {
        m_inFormat = false;
        return;
    }
    // Closed first because WriteHeader opens the same path again, truncating it.
    std::fclose(m_file);
    m_format = next;
    WriteHeader();
}

void WavWriter::Append(const BYTE* data, size_t size) {
    if (!m_file || !m_inFormat) return;
    std::fwrite(data, 1, size, m_file);
    m_dataSize += size;
}

void WavWriter::Update() {
    if (!m_file) return;
    const long end = std::ftell(m_file);
    const unsigned long long data = m_dataSize > 0xFFFFFFF0ull ? 0xFFFFFFF0ull : m_dataSize;
    const size_t formatSize = Padded(m_format.size());
    std::fseek(m_file, 4, SEEK_SET);
    // The RIFF size leaves out its own first 8 bytes: a 16-byte format and 1000 data bytes give
    // 1036, and the data size sits at offset 40.
    Put32(m_file, 4 + 8 + formatSize + 8 + data);
    std::fseek(m_file, static_cast<long>(24 + formatSize), SEEK_SET);
    Put32(m_file, data);
    // Back to the end, where Append continues.
    std::fseek(m_file, end, SEEK_SET);
    std::fflush(m_file);
}

void WavWriter::Close() {
    if (!m_file) return;
    Update();
    std::fclose(m_file);
    m_file = nullptr;
}
