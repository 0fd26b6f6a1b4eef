// Format blocks carried by media types. Every record here has no pointer, so
// its size is the Windows one and is checked.
#pragma once

#include "dshow/types.h"

// Defines the binary format blocks that a media type carries for video and audio, together with
// format codes and helpers that compute row and image sizes. Larger records embed smaller ones:
// the video headers end in a bitmap header, the MPEG records start with a video header, and the
// extensible wave format starts with the plain one. Code reaches them by casting raw bytes, so the
// media type's format identifier and block length must be checked first. Field order and widths
// must stay fixed; the size checks catch a changed total but not two swapped fields of equal size.
typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Blue comes first in memory, so filling an entry in red, green, blue order swaps the colours.
typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3

typedef struct tagVIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;
// 16 + 16 + 4 + 4 + 8 + 40 = 88. The two DWORDs place AvgTimePerFrame at offset 40, a multiple of
// 8, so no padding appears.
static_assert(sizeof(VIDEOINFOHEADER) == 88);

typedef struct tagVIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER2;
static_assert(sizeof(VIDEOINFOHEADER2) == 112);

#define AMINTERLACE_IsInterlaced 0x00000001
#define AMINTERLACE_1FieldPerSample 0x00000002
#define AMINTERLACE_Field1First 0x00000004
#define AMCONTROL_USED 0x00000001
#define AMCONTROL_PAD_TO_4x3 0x00000002
#define AMCONTROL_PAD_TO_16x9 0x00000004

typedef struct tagMPEG1VIDEOINFO {
    VIDEOINFOHEADER hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    // First byte of a variable-length tail; the real length is in cbSequenceHeader, so copying by
    // sizeof can cut the header short.
    BYTE bSequenceHeader[1];
} MPEG1VIDEOINFO;
// Counts from the array's offset, 96, not from sizeof, which includes the placeholder byte and
// padding: a 140-byte sequence header gives 236.
#define SIZE_MPEG1VIDEOINFO(p) (offsetof(MPEG1VIDEOINFO, bSequenceHeader) + (p)->cbSequenceHeader)

typedef struct tagMPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    DWORD dwProfile;
    DWORD dwLevel;
    DWORD dwFlags;
    DWORD dwSequenceHeader[1];
} MPEG2VIDEOINFO;
static_assert(sizeof(MPEG2VIDEOINFO) == 136);
// cbSequenceHeader counts bytes although the array is of DWORDs: 150 gives 132 + 150 = 282.
#define SIZE_MPEG2VIDEOINFO(p) (offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + (p)->cbSequenceHeader)
#define MPEG2_SEQUENCE_INFO(p) (reinterpret_cast<BYTE*>((p)->dwSequenceHeader))

#pragma pack(push, 1)
// Byte packing keeps this at 18 bytes; natural alignment would pad it to 20 and shift what follows
// in the extensible form. cbSize counts only the bytes after this record: 22 for
// WAVEFORMATEXTENSIBLE (2 + 4 + 16).
typedef struct tWAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX, *PWAVEFORMATEX, *LPWAVEFORMATEX;

typedef struct {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
} WAVEFORMATEXTENSIBLE, *PWAVEFORMATEXTENSIBLE;
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

#define WAVE_FORMAT_PCM 0x0001
#define WAVE_FORMAT_ADPCM 0x0002
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#define WAVE_FORMAT_ALAW 0x0006
#define WAVE_FORMAT_MULAW 0x0007
#define WAVE_FORMAT_MPEG 0x0050
#define WAVE_FORMAT_MPEGLAYER3 0x0055
#define WAVE_FORMAT_DOLBY_AC3_SPDIF 0x0092
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

// Bitmap header helpers.
#define HEADER(pVideoInfo) (&((reinterpret_cast<VIDEOINFOHEADER*>(pVideoInfo))->bmiHeader))
// Rounds a row up to whole 32-bit units: 101 pixels at 24 bits are 2424 bits, rounded to 2432, or
// 304 bytes.
inline DWORD WIDTHBYTES(DWORD bits) { return ((bits + 31) & ~31u) >> 3; }
inline DWORD DIBWIDTHBYTES(const BITMAPINFOHEADER& bi) {
    return WIDTHBYTES(static_cast<DWORD>(bi.biWidth) * bi.biBitCount);
}
// A negative height marks a top-down image, so its magnitude is used: 101 by -50 at 24 bits gives
// 304 * 50 = 15200. The result describes uncompressed rows and ignores biSizeImage.
inline DWORD DIBSIZE(const BITMAPINFOHEADER& bi) {
    LONG h = bi.biHeight < 0 ? -bi.biHeight : bi.biHeight;
    return DIBWIDTHBYTES(bi) * static_cast<DWORD>(h);
}
