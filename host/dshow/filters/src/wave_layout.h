// Where a RIFF/WAVE file keeps its format and its samples. Every chunk size
// is checked against the file; a truncated data chunk ends at the file's end.
#pragma once

#include <functional>
#include <vector>

#include "dshow/dshow.h"

struct WaveLayout {
    std::vector<BYTE> format;  // the fmt chunk, at least a WAVEFORMATEX (cbSize set)
    GUID subtype = GUID_NULL;  // MEDIASUBTYPE_PCM, _IEEE_FLOAT, or the tag's FOURCC GUID
    LONGLONG dataOffset = 0;
    LONGLONG dataSize = 0;  // whole blocks only
    WORD blockAlign = 0;
    DWORD bytesPerSecond = 0;
};

// read(pos, cb, out) answers true when cb bytes were read.
typedef std::function<bool(LONGLONG pos, LONG cb, BYTE* out)> WaveReadFn;

// VFW_E_INVALID_FILE_FORMAT for what is not a usable RIFF/WAVE file.
HRESULT ParseWaveLayout(const WaveReadFn& read, LONGLONG fileSize, WaveLayout* out);
