// A local file that the push source only sizes and positions by time.
#pragma once

#include <cstdio>

#include "com/com.h"

class CStreamFile {
public:
    // Opens the path ("rb"), takes its size and seeks to the start time; *phr
    // is 0 or 0x80070006 when the file does not open.
    CStreamFile(LPCWSTR path, LONGLONG startTime, LONGLONG duration, HRESULT* phr);
    ~CStreamFile();
    CStreamFile(const CStreamFile&) = delete;
    CStreamFile& operator=(const CStreamFile&) = delete;

    HRESULT Read(BYTE* buffer, LONG length, LONG* got);
    // Byte position = time x size / duration, 0 without a duration.
    HRESULT Seek(LONGLONG time);
    HRESULT GetSize(LONGLONG* size) const;
    HRESULT GetPosition(LONGLONG* position) const;

private:
    FILE* m_file = nullptr;
    LONGLONG m_size = 0;
    LONGLONG m_position = 0;
    LONGLONG m_duration;
};

// Answers of CStreamFile.
enum StreamFileResult : HRESULT {
    STREAMFILE_AT_END = 38,
    STREAMFILE_SEEK_FAILED = 132,
    STREAMFILE_NO_FILE = static_cast<HRESULT>(0x80090310u),
    STREAMFILE_READ_FAULT = static_cast<HRESULT>(0x80030202u),
    STREAMFILE_OPEN_FAILED = static_cast<HRESULT>(0x80070006u),
};
