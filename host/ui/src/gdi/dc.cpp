// Device contexts: window DCs on the window's surface, memory DCs on the
// bitmap selected into them.
#include "objects.h"
#include "win32/sync.h"

using namespace ui::gdi;

namespace {

HDC NewDc(HWND window, std::shared_ptr<Bitmap> surface) {
    auto dc = std::make_shared<Dc>();
    dc->window = window;
    dc->surface = std::move(surface);
    std::lock_guard<std::mutex> g(T().lock);
    MakeStockLocked();
    dc->brush = static_cast<HBRUSH>(T().stock[WHITE_BRUSH]);
    if (!window) {
        dc->bitmap = T().defaultBitmap;
    }
    return static_cast<HDC>(AddLocked(dc));
}

BOOL RemoveDc(HDC hdc, bool window) {
    std::lock_guard<std::mutex> g(T().lock);
    auto dc = FindLocked<Dc>(hdc, Kind::Dc);
    if (!dc || (dc->window != nullptr) != window) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (auto b = FindLocked<Bitmap>(dc->bitmap, Kind::Bitmap)) b->selectedInto = nullptr;
    T().objects.erase(reinterpret_cast<uintptr_t>(hdc));
    return TRUE;
}

}  // namespace

extern "C" {

// GetDC(null) stands for the screen: a DC with nothing to draw on, good as
// the model of compatible DCs and bitmaps.
HDC GetDC(HWND hwnd) {
    if (!hwnd) return NewDc(reinterpret_cast<HWND>(-1), nullptr);
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return NewDc(hwnd, ui::detail::WindowSurface(hwnd));
}

int ReleaseDC(HWND, HDC hdc) { return RemoveDc(hdc, true); }

HDC CreateCompatibleDC(HDC) { return NewDc(nullptr, nullptr); }

BOOL DeleteDC(HDC hdc) { return RemoveDc(hdc, false); }

HANDLE SelectObject(HDC hdc, HANDLE object) {
    std::lock_guard<std::mutex> g(T().lock);
    auto dc = FindLocked<Dc>(hdc, Kind::Dc);
    if (!dc) return nullptr;
    if (FindLocked<Brush>(object, Kind::Brush)) {
        return std::exchange(dc->brush, static_cast<HBRUSH>(object));
    }
    auto b = FindLocked<Bitmap>(object, Kind::Bitmap);
    // Bitmaps go into memory DCs, one DC at a time.
    if (!b || dc->window || (b->selectedInto && b->selectedInto != hdc)) return nullptr;
    if (auto old = FindLocked<Bitmap>(dc->bitmap, Kind::Bitmap)) old->selectedInto = nullptr;
    if (!b->stock) b->selectedInto = hdc;
    return std::exchange(dc->bitmap, static_cast<HBITMAP>(object));
}

HANDLE GetCurrentObject(HDC hdc, UINT type) {
    std::lock_guard<std::mutex> g(T().lock);
    auto dc = FindLocked<Dc>(hdc, Kind::Dc);
    if (!dc) return nullptr;
    if (type == OBJ_BRUSH) return dc->brush;
    if (type == OBJ_BITMAP) return dc->bitmap;
    return nullptr;
}

int SetStretchBltMode(HDC hdc, int mode) {
    std::lock_guard<std::mutex> g(T().lock);
    auto dc = FindLocked<Dc>(hdc, Kind::Dc);
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return std::exchange(dc->stretchMode, mode);
}

}  // extern "C"
