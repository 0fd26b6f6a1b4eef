// The text subtitle decoders' control interfaces, the one-shot text render
// service with its records, and the header of a drawn-text sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dshow/dshow.h"

// The first 32 bytes of a MEDIASUBTYPE_ExtARGB sample (little-endian), then
// target.height rows of target.width pixels 0xAARRGGBB, straight alpha.
struct ExtARGBHeader {
    int32_t left, top, width, height;  // width a multiple of 8, height even
    int64_t endTime;                   // next text's start, -1 internal, -2 last
    int32_t pixelBytes;                // width x height x 4
    uint8_t reserved[4];               // zero
};
static_assert(sizeof(ExtARGBHeader) == 32 && offsetof(ExtARGBHeader, endTime) == 16 &&
              offsetof(ExtARGBHeader, pixelBytes) == 24);

// End times of ExtARGBHeader for texts whose end is not the next start.
enum ExtARGBEnd : int64_t { kExtARGBInternal = -1, kExtARGBLast = -2 };

interface ITextSubtitle : public IUnknown {
    STDMETHOD(SetVideoFrameDimension)(INT width, INT height) PURE;
    STDMETHOD(SetVideoFrameInfo)
    (INT width, INT height, INT aspectX, INT aspectY, BOOL direction) PURE;
    STDMETHOD(SetFontPath)(const char* path) PURE;
    STDMETHOD(SetFontMemory)(const BYTE* address, LONG bytes) PURE;
    STDMETHOD(SetRelativeFontSize)(INT step) PURE;
    STDMETHOD(SetAbsoluteFontSize)(INT pixels) PURE;
    STDMETHOD(SetBorderThickness)(INT thickness) PURE;
    STDMETHOD(SetSubtitleColor)(DWORD textRgb, DWORD borderRgb) PURE;
    STDMETHOD(SetSubtitleTransparency)(INT alpha) PURE;
    STDMETHOD(SetSubtitleVerticalPos)(INT percent) PURE;
    STDMETHOD(SetTimeOffset)(LONG milliseconds) PURE;
    STDMETHOD(SetFontInfo)(const char* path1, INT size1, const char* path2, INT size2) PURE;
    STDMETHOD(SetTextboxInfo)(INT x, INT y, INT width, INT height) PURE;
};
RAVO_DECLARE_IID(ITextSubtitle, 0x7115134B, 0x30E3, 0x4A67, 0x97, 0x36, 0x02, 0xF0, 0x33, 0x72,
                 0x52, 0xE3);

// The caller's records keep their field order; pointers are pointer-sized,
// so the record size field holds the sizeof of this build.
struct TextRenderParams {
    uint32_t size;  // sizeof(TextRenderParams)
    const WCHAR* text;
    int32_t length;
    const char* fontPath;
    int32_t pixelSize;
    uint32_t textColor;
    uint32_t borderColor;
    int32_t pixelFormat;  // TextPixelFormat
    int32_t width;
    int32_t height;
    int32_t aspectX;
    int32_t aspectY;
    int32_t bufferSize;
    BYTE* buffer;
};

struct TextRenderParamsEx {
    uint32_t size;  // sizeof(TextRenderParamsEx)
    const WCHAR* text;
    int32_t length;
    const char* fontPath;
    int32_t pixelSize;
    uint32_t textColor;
    uint32_t borderColor;
    uint32_t backgroundColor;
    int32_t pixelFormat;
    int32_t width;
    int32_t height;
    int32_t aspectX;
    int32_t aspectY;
    int32_t bufferSize;
    BYTE* buffer;
};

struct TextMetricsParams {
    uint32_t size;  // sizeof(TextMetricsParams)
    const WCHAR* text;
    int32_t length;
    const char* fontPath;
    int32_t pixelSize;
    int32_t aspectX;
    int32_t aspectY;
};

enum TextPixelFormat : int32_t { kTextPixelARGB32 = 1 };

interface ITextRender : public IUnknown {
    STDMETHOD(RenderText)(TextRenderParams* params) PURE;
    STDMETHOD(GetTextMetrics)(TextMetricsParams* params, int32_t* width, int32_t* height) PURE;
    STDMETHOD(RenderTextEx)(TextRenderParamsEx* params) PURE;
};
RAVO_DECLARE_IID(ITextRender, 0xC9D733C8, 0x08CF, 0x4097, 0xB4, 0xE0, 0x93, 0xCA, 0xCC, 0x07, 0xEF,
                 0x44);

// The frame the mixer-bitmap decoder lays text out on.
struct TextSTFrameInfo {
    int32_t width, height, aspectX, aspectY;
};

interface ITextSTControl : public IUnknown {
    STDMETHOD(SetFontName)(LPCWSTR key) PURE;
    STDMETHOD(SetRelativeFontSize)(INT step) PURE;
    STDMETHOD(SetAbsoluteFontSize)(INT pixels) PURE;
    STDMETHOD(SetBorderThickness)(INT thickness) PURE;
    STDMETHOD(SetSubtitleColor)(DWORD textRgb, DWORD borderRgb) PURE;
    STDMETHOD(SetSubtitleTransparency)(INT alpha) PURE;
    STDMETHOD(SetSubtitleVerticalPos)(INT percent, BOOL wholeFrame) PURE;
    STDMETHOD(SetVideoFrameInfo)(const TextSTFrameInfo* info) PURE;
    STDMETHOD(SetTimeOffset)(LONG milliseconds) PURE;
    STDMETHOD(SetVerticalMargins)(const INT* margins) PURE;
    STDMETHOD(SetFontInfo)(LPCWSTR key1, INT size1, LPCWSTR key2, INT size2) PURE;
    STDMETHOD(SetTextboxInfo)(INT x, INT y, INT width, INT height) PURE;
};
RAVO_DECLARE_IID(ITextSTControl, 0xED26DA2B, 0x08B4, 0x4405, 0xB2, 0xE2, 0xDB, 0x58, 0x2A, 0x5E,
                 0xD3, 0x7C);
