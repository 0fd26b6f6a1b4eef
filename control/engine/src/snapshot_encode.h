// The renderer's packed DIB written out as a BMP file or a JPEG.
#pragma once

#include <cstdio>

#include "dshow/formats.h"

// A checked view of a packed DIB.
struct DibView {
    const BITMAPINFOHEADER* header = nullptr;
    LONG width = 0, height = 0;  // height positive; topDown tells the row order
    bool topDown = false;
    DWORD tableBytes = 0;  // colour table or bit-field masks
    DWORD imageBytes = 0;
    DWORD stride = 0;
    const BYTE* pixels = nullptr;
};

// False for a header whose sizes do not add up or pass the limits.
bool ViewDib(const BYTE* dib, DibView* view);

// BMP: the 14-byte file header, then the DIB as it came.
HRESULT WriteBmp(const DibView& dib, FILE* file, void** outBuffer, int* outSize);
// JPEG of a 24- or 32-bit DIB at quality 100, rows from the top.
HRESULT WriteJpeg(const DibView& dib, FILE* file, void** outBuffer, int* outSize);
