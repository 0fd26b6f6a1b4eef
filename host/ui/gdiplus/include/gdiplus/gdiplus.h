// Still images: decoded from memory (PNG, BMP, GIF, JPEG, TIFF) and drawn
// into a rectangle of a device context, blending by the image's alpha.
// The flat calls keep GDI+'s names; an image comes from memory, where GDI+
// reads a stream over memory.
#pragma once

#include "ui/gdi.h"

enum GpStatus : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
};

struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

typedef DWORD ARGB;  // 0xAARRGGBB

struct GpImage;
struct GpGraphics;

extern "C" {
RAVO_API GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
RAVO_API void GdiplusShutdown(ULONG_PTR token);

RAVO_API GpStatus GdipLoadImageFromMemory(const void* data, UINT size, GpImage** image);
RAVO_API GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
RAVO_API GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
RAVO_API GpStatus GdipBitmapGetPixel(GpImage* image, INT x, INT y, ARGB* color);
RAVO_API GpStatus GdipDisposeImage(GpImage* image);

RAVO_API GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics);
RAVO_API GpStatus GdipDeleteGraphics(GpGraphics* graphics);
RAVO_API GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                                     INT height);
}
