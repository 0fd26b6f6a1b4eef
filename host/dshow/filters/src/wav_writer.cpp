#include "wav_writer.h"

namespace {
void Put32(std::FILE* f, unsigned long long v) {
    const BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                       static_cast<BYTE>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
}  // namespace

bool WavWriter::Open(const std::string& path, const BYTE* format, size_t formatSize) {
    Close();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) return false;
    m_formatSize = formatSize + (formatSize & 1);
    m_dataSize = 0;
    std::fwrite("RIFF", 1, 4, m_file);
    Put32(m_file, 0);
    std::fwrite("WAVEfmt ", 1, 8, m_file);
    Put32(m_file, formatSize);
    std::fwrite(format, 1, formatSize, m_file);
    if (formatSize & 1) std::fputc(0, m_file);
    std::fwrite("data", 1, 4, m_file);
    Put32(m_file, 0);
    return true;
}

void WavWriter::Append(const BYTE* data, size_t size) {
    if (!m_file) return;
    std::fwrite(data, 1, size, m_file);
    m_dataSize += size;
}

void WavWriter::Update() {
    if (!m_file) return;
    const long end = std::ftell(m_file);
    const unsigned long long data = m_dataSize > 0xFFFFFFF0ull ? 0xFFFFFFF0ull : m_dataSize;
    std::fseek(m_file, 4, SEEK_SET);
    Put32(m_file, 4 + 8 + m_formatSize + 8 + data);
    std::fseek(m_file, static_cast<long>(24 + m_formatSize), SEEK_SET);
    Put32(m_file, data);
    std::fseek(m_file, end, SEEK_SET);
    std::fflush(m_file);
}

void WavWriter::Close() {
    if (!m_file) return;
    Update();
    std::fclose(m_file);
    m_file = nullptr;
}
