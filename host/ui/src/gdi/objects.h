// GDI objects behind their handles. One lock guards the table; pixels are
// reached through shared pointers, so a window's surface outlives the window
// while a DC still draws on it. Lock order: the window lock, then this one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/gdi.h"

namespace ui::gdi {

enum class Kind { Bitmap, Brush, Dc };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
};

// 32-bit pixels, 0x00RRGGBB in memory order B, G, R, A.
struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    int width = 0;
    int height = 0;
    bool bottomUp = false;  // DIB sections with a positive height
    bool dibSection = false;
    std::vector<uint32_t> pixels;
    HDC selectedInto = nullptr;

    uint32_t* Row(int y) {
        return pixels.data() + static_cast<size_t>(bottomUp ? height - 1 - y : y) * width;
    }
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    COLORREF color = 0;
    bool hollow = false;
};

struct Dc : Object {
    Dc() : Object(Kind::Dc) {}
    HWND window = nullptr;  // window DCs draw on the window's surface
    std::shared_ptr<Bitmap> surface;
    HBITMAP bitmap = nullptr;  // selected bitmap (memory DCs)
    HBRUSH brush = nullptr;
    int stretchMode = BLACKONWHITE;
};

struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    uintptr_t next = 0x40000;
    bool stockMade = false;
    HANDLE stock[6] = {};
    HBITMAP defaultBitmap = nullptr;  // 1x1, selected into new memory DCs
};

Table& T();

template <class T>
std::shared_ptr<T> FindLocked(const void* handle, Kind kind) {
    auto it = ::ui::gdi::T().objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == ::ui::gdi::T().objects.end() || it->second->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(it->second);
}
void* AddLocked(std::shared_ptr<Object> object);
void MakeStockLocked();

// The pixels a DC draws on, or null.
std::shared_ptr<Bitmap> TargetLocked(Dc& dc);

std::shared_ptr<Bitmap> NewBitmap(int width, int height);
inline uint32_t ToPixel(COLORREF c) {
    return (static_cast<uint32_t>(GetRValue(c)) << 16) |
           (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF ToColor(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

}  // namespace ui::gdi

namespace ui::detail {
// The window's pixels, made or resized to its client area.
std::shared_ptr<gdi::Bitmap> WindowSurface(HWND hwnd);
}  // namespace ui::detail
