// A RIFF/WAVE file written as audio arrives; the sizes are patched whenever
// the file is brought up to date. A WAV holds one format: a change before
// any data rewrites the header; after data, audio in another format is left
// out of the file (it resumes when the file's format returns).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "win32/types.h"

class WavWriter {
public:
    ~WavWriter() { Close(); }
    bool Open(const std::string& path, const BYTE* format, size_t formatSize);
    // The format of the audio appended from now on.
    void SetFormat(const BYTE* format, size_t formatSize);
    void Append(const BYTE* data, size_t size);
    void Update();  // patches the sizes and flushes
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

private:
    bool WriteHeader();

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::vector<BYTE> m_format;  // the format the file declares
    bool m_inFormat = true;      // appended audio is in the file's format
    unsigned long long m_dataSize = 0;
};
