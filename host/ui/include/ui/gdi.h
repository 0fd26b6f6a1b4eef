// The drawing half of the window system: a GDI subset on 32-bit pixels.
// Bitmaps, memory and window device contexts, solid brushes, fills and
// blits (plain and stretched), bitmap read-back, and bitmap resources of a
// module. A module's resources are files beside it:
// "<module folder>/<module name without extension>.res/bitmap/<id>.bmp".
// Window geometry (client rectangles, screen coordinates) and painting
// (invalid areas, WM_PAINT) live here as well.
#pragma once

#include "dshow/formats.h"
#include "ui/messages.h"

typedef DWORD COLORREF;
#define RGB(r, g, b)                                                        \
    (static_cast<COLORREF>((static_cast<BYTE>(r)) |                         \
                           (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>(c))
#define GetGValue(c) (static_cast<BYTE>((c) >> 8))
#define GetBValue(c) (static_cast<BYTE>((c) >> 16))
#define CLR_INVALID 0xFFFFFFFFu

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *LPBITMAP;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

#define DIB_RGB_COLORS 0u

#define RGN_ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2

// Raster operations.
#define SRCCOPY 0x00CC0020u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// Stretch modes (every mode samples the nearest source pixel here).
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5

#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// LoadImage.
#define IMAGE_BITMAP 0u
#define LR_DEFAULTCOLOR 0x0000u
#define LR_LOADFROMFILE 0x0010u
#define LR_CREATEDIBSECTION 0x2000u
#define MAKEINTRESOURCEW(i) \
    (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_INVALID_BITMAP 0x000007D0L

// SetWindowPos.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u

// GDI objects travel as HANDLE (void*), as HGDIOBJ does on Windows, so
// every GDI handle converts to it and back.
extern "C" {
// Bitmaps: always 32 bits per pixel here (bmBitsPixel 32).
RAVO_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                              const void* bits);
RAVO_API HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// 32-bit BI_RGB only; a positive biHeight is bottom-up, as on Windows.
RAVO_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits,
                                  HANDLE section, DWORD offset);
RAVO_API int GetObjectW(HANDLE object, int size, LPVOID out);
RAVO_API DWORD GetObjectType(HANDLE object);
RAVO_API BOOL DeleteObject(HANDLE object);
RAVO_API HANDLE GetStockObject(int index);
RAVO_API HBRUSH CreateSolidBrush(COLORREF color);
// 32-bit rows into a caller's buffer (BI_RGB, 32 bits; up or down by
// biHeight's sign); answers the rows copied.
RAVO_API int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits,
                       BITMAPINFO* info, UINT usage);

// Device contexts.
RAVO_API HDC GetDC(HWND hwnd);
RAVO_API int ReleaseDC(HWND hwnd, HDC hdc);
RAVO_API HDC CreateCompatibleDC(HDC hdc);
RAVO_API BOOL DeleteDC(HDC hdc);
RAVO_API HANDLE SelectObject(HDC hdc, HANDLE object);
RAVO_API HANDLE GetCurrentObject(HDC hdc, UINT type);
RAVO_API int SetStretchBltMode(HDC hdc, int mode);

// Drawing.
RAVO_API int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
// The bounds of what a DC can draw on: SIMPLEREGION, or NULLREGION.
RAVO_API int GetClipBox(HDC hdc, LPRECT rect);
RAVO_API COLORREF GetPixel(HDC hdc, int x, int y);
RAVO_API COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
RAVO_API BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                     DWORD rop);
RAVO_API BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                         int srcWidth, int srcHeight, DWORD rop);

// Module bitmap resources, or a .bmp file with LR_LOADFROMFILE. cx, cy 0
// keep the bitmap's own size in that direction; others stretch it.
RAVO_API HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
RAVO_API HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);

// Window geometry: windows have no frame, so the client area is the whole
// window; child positions are relative to the parent's client area.
RAVO_API BOOL GetClientRect(HWND hwnd, LPRECT rect);
RAVO_API BOOL GetWindowRect(HWND hwnd, LPRECT rect);
RAVO_API BOOL ClientToScreen(HWND hwnd, LPPOINT point);
RAVO_API BOOL ScreenToClient(HWND hwnd, LPPOINT point);
RAVO_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
RAVO_API BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

// Painting: an invalid window gets one WM_PAINT posted; BeginPaint
// validates it and gives a DC on the window's pixels.
RAVO_API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
RAVO_API BOOL ValidateRect(HWND hwnd, const RECT* rect);
RAVO_API BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
RAVO_API BOOL UpdateWindow(HWND hwnd);
RAVO_API HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
RAVO_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// Rectangles.
RAVO_API BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
RAVO_API BOOL IsRectEmpty(const RECT* rect);
RAVO_API BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b);
RAVO_API BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b);
RAVO_API BOOL OffsetRect(LPRECT rect, int dx, int dy);
RAVO_API BOOL PtInRect(const RECT* rect, POINT point);
}
