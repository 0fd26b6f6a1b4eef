// Pictures of the video renderer: 32-bit A8R8G8B8, top-down, and the
// conversions and blends that make the presented image.
#pragma once

#include <string>
#include <vector>

#include "baseclasses/mtype.h"
#include "win32/page_allocator.h"

struct VmrImage {
    LONG width = 0;
    LONG height = 0;
    std::vector<DWORD, win32::PageAllocator<DWORD>> pixels;  // top-down rows of width
    bool Empty() const { return pixels.empty(); }
    void Resize(LONG w, LONG h, DWORD fill = 0) {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * h, fill);
    }
};

// The picture size a video type describes; false for what the renderer
// does not take (I420, YV12, RGB32, ARGB32 in VIDEOINFOHEADER or
// VIDEOINFOHEADER2, sizes checked).
bool VideoTypeSize(const CMediaType& mt, LONG* width, LONG* height);

// The size of the picture a sample of that type shows (its visible part).
bool ShownVideoSize(const CMediaType& mt, LONG* width, LONG* height);

// A sample's shown picture as top-down A8R8G8B8 rows, `pitch` bytes apart,
// at dst (ShownVideoSize's size). False when the sample is too small.
bool ConvertVideoSample(const CMediaType& mt, const BYTE* data, LONG size, BYTE* dst, size_t pitch);

// A sample of that type as an image; *md5 is the MD5 of the picture as
// received (planes packed, no padding). Either may be null (a null `out`
// only checks the size). False when the sample is too small.
bool DecodeVideoSample(const CMediaType& mt, const BYTE* data, LONG size, VmrImage* out,
                       std::string* md5);

// Nearest-neighbour copy of the `from` part of src (inside it) onto the
// whole of dst's size.
void StretchImage(const VmrImage& src, const RECT& from, LONG width, LONG height, VmrImage* dst);

// The image as a packed DIB: BITMAPINFOHEADER, then bottom-up 32-bit rows.
size_t DibSize(const VmrImage& image);
void WriteDib(const VmrImage& image, BYTE* out);

// src stretched into the rectangle of dst, blended by its own alpha times
// `alpha` (0..1); parts outside dst are cut.
void BlendImage(VmrImage* dst, const VmrImage& src, const RECT& where, float alpha);
