// A RIFF/WAVE file written as audio arrives; the sizes are patched whenever
// the file is brought up to date.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "win32/types.h"

class WavWriter {
public:
    ~WavWriter() { Close(); }
    bool Open(const std::string& path, const BYTE* format, size_t formatSize);
    void Append(const BYTE* data, size_t size);
    void Update();  // patches the sizes and flushes
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

private:
    std::FILE* m_file = nullptr;
    size_t m_formatSize = 0;
    unsigned long long m_dataSize = 0;
};
