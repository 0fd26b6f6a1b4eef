// The handle table, bitmaps and brushes.
#include "objects.h"

#include <cstring>
#include <new>

#include "win32/sync.h"

namespace ui::gdi {

namespace {
// Keeps a bad size from asking for gigabytes: 2^26 pixels is 256 MB.
constexpr int64_t kMostPixels = int64_t{1} << 26;

// Returns FALSE so that a BOOL function can fail in one statement; NewBitmap uses it only to set
// the error.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}
}  // namespace

// The first call builds the table, and C++ makes that initialization thread-safe. Functions ending
// in Locked expect the caller to hold the table's lock already; it is not recursive, so they must
// not take it again.
Table& T() {
    static Table* table = new Table;  // never destroyed: threads may draw late
    return *table;
}

void* AddLocked(std::shared_ptr<Object> object) {
    Table& t = T();
    // Handles only count up, in steps of 4, and are not reused after a delete. A stale handle
    // therefore finds nothing instead of a newer object.
    const uintptr_t h = t.next;
    t.next += 4;
    t.objects[h] = std::move(object);
    return reinterpret_cast<void*>(h);
}

// Needs no lock, because the bitmap is not in the table yet. Callers set its flags first and
// publish it with AddLocked last. Null means failure.
std::shared_ptr<Bitmap> NewBitmap(int width, int height) {
    // The product is taken in 64 bits so that it cannot wrap before the comparison. 65536 x 1024
    // is exactly the limit and still passes.
    if (width <= 0 || height <= 0 || int64_t{width} * height > kMostPixels) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::shared_ptr<Bitmap>(new (std::nothrow) Bitmap);
    if (!b) return nullptr;
    try {
        // Every pixel starts as 0, which is black. The size is set only after this has succeeded.
        b->pixels.assign(static_cast<size_t>(width) * height, 0);
    } catch (const std::bad_alloc&) {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->width = width;
    b->height = height;
    return b;
}

// Runs its body once, on the first DC or stock object request, with the table lock held. Handles
// made here stay valid for good, because DeleteObject leaves stock objects in place.
void MakeStockLocked() {
    Table& t = T();
    if (t.stockMade) return;
    t.stockMade = true;
    // The order follows the stock indexes from WHITE_BRUSH to NULL_BRUSH, since the loop uses the
    // same i for the colour and for the slot.
    const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                               RGB(64, 64, 64),    RGB(0, 0, 0),       RGB(0, 0, 0)};
    for (int i = 0; i <= NULL_BRUSH; ++i) {
        auto b = std::make_shared<Brush>();
        b->color = colors[i];
        b->hollow = i == NULL_BRUSH;
        b->stock = true;
        t.stock[i] = AddLocked(b);
    }
    auto one = NewBitmap(1, 1);
    // The stock mark lets this one bitmap sit in many memory DCs at once: SelectObject does not
    // record a DC in it.
    one->stock = true;
    t.defaultBitmap = static_cast<HBITMAP>(AddLocked(one));
}

std::shared_ptr<Bitmap> TargetLocked(Dc& dc) {
    // A window DC carries its surface directly. A memory DC holds only a handle, looked up afresh
    // on each call, so a newly selected bitmap takes effect at once.
    if (dc.surface) return dc.surface;
    return FindLocked<Bitmap>(dc.bitmap, Kind::Bitmap);
}

}  // namespace ui::gdi

using namespace ui::gdi;

extern "C" {

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1 || bitsPerPixel != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = NewBitmap(width, height);
    if (!b) return nullptr;
    // The caller's buffer must hold width * height * 4 bytes, top row first, with no padding
    // between rows.
    if (bits) std::memcpy(b->pixels.data(), bits, b->pixels.size() * 4);
    // Taken only now, so that allocating and copying a large bitmap does not hold up drawing on
    // other threads.
    std::lock_guard<std::mutex> g(T().lock);
    return static_cast<HBITMAP>(AddLocked(b));
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    return CreateBitmap(width, height, 1, 32, nullptr);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
    // Cleared before the checks, so a failed call leaves null behind instead of a stale pointer.
    if (bits) *bits = nullptr;
    // INT32_MIN is refused because its negation, needed for the row count below, does not fit.
    if (!info || usage != DIB_RGB_COLORS || section || info->bmiHeader.biBitCount != 32 ||
        info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biPlanes != 1 ||
        info->bmiHeader.biHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const LONG h = info->bmiHeader.biHeight;
    auto b = NewBitmap(info->bmiHeader.biWidth, h < 0 ? -h : h);
    if (!b) return nullptr;
    // A positive height stores the bottom row first. Row hides this from the drawing code, but the
    // caller sees it through the raw pointer.
    b->bottomUp = h > 0;
    b->dibSection = true;
    // Points into the vector's own storage, so it holds only while the bitmap lives and the vector
    // is not resized.
    if (bits) *bits = b->pixels.data();
    std::lock_guard<std::mutex> g(T().lock);
    return static_cast<HBITMAP>(AddLocked(b));
}

int GetObjectW(HANDLE object, int size, LPVOID out) {
    std::lock_guard<std::mutex> g(T().lock);
    if (auto b = FindLocked<Bitmap>(object, Kind::Bitmap)) {
        // A null buffer asks for the size needed; a buffer that is too small gets 0 and nothing is
        // written.
        if (!out) return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP bm{0,
                  b->width,
                  b->height,
                  b->width * 4,
                  1,
                  32,
                  b->dibSection ? b->pixels.data() : nullptr};
        std::memcpy(out, &bm, sizeof bm);
        return sizeof(BITMAP);
    }
    if (auto br = FindLocked<Brush>(object, Kind::Brush)) {
        const UINT style = br->hollow ? 1 : 0;  // BS_SOLID, BS_HOLLOW
        struct {
            UINT style;
            COLORREF color;
            ULONG_PTR hatch;
        } lb{style, br->color, 0};
        if (!out) return sizeof lb;
        if (size < static_cast<int>(sizeof lb)) return 0;
        std::memcpy(out, &lb, sizeof lb);
        return sizeof lb;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

DWORD GetObjectType(HANDLE object) {
    std::lock_guard<std::mutex> g(T().lock);
    auto it = T().objects.find(reinterpret_cast<uintptr_t>(object));
    if (it == T().objects.end()) return 0;
    switch (it->second->kind) {
        case Kind::Bitmap:
            return OBJ_BITMAP;
        case Kind::Brush:
            return OBJ_BRUSH;
        case Kind::Dc:
            // The DC for the screen also counts as a window DC, since GetDC gives it a window
            // value that is not null.
            return static_cast<Dc&>(*it->second).window ? OBJ_DC : OBJ_MEMDC;
    }
    return 0;
}

// A bitmap selected into a DC is not deleted, as on Windows; stock objects
// answer success and stay.
BOOL DeleteObject(HANDLE object) {
    std::lock_guard<std::mutex> g(T().lock);
    auto it = T().objects.find(reinterpret_cast<uintptr_t>(object));
    // DCs are turned away here; they end through DeleteDC or ReleaseDC, which also release the
    // selected bitmap.
    if (it == T().objects.end() || it->second->kind == Kind::Dc) return Fail(ERROR_INVALID_HANDLE);
    if (it->second->stock) return TRUE;
    if (it->second->kind == Kind::Bitmap && static_cast<Bitmap&>(*it->second).selectedInto)
        return FALSE;
    // Drops the table's reference only. The object itself goes when the last shared pointer to it
    // does.
    T().objects.erase(it);
    return TRUE;
}

HANDLE GetStockObject(int index) {
    if (index < 0 || index > NULL_BRUSH) return nullptr;
    std::lock_guard<std::mutex> g(T().lock);
    MakeStockLocked();
    return T().stock[index];
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<Brush>();
    b->color = color & 0xFFFFFF;
    std::lock_guard<std::mutex> g(T().lock);
    return static_cast<HBRUSH>(AddLocked(b));
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT) {
    if (!info) return 0;
    std::lock_guard<std::mutex> g(T().lock);
    auto b = FindLocked<Bitmap>(bitmap, Kind::Bitmap);
    if (!b) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!bits) {  // the description only
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = 32;
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(b->width) * b->height * 4;
        return 1;
    }
    // Rows are copied as they are, with no conversion of format or width, so the caller's header
    // must agree with the bitmap.
    if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth != b->width) return 0;
    const bool topDown = h.biHeight < 0;
    // Widened before negating, because -INT32_MIN overflows an int.
    const int rows = static_cast<int>(h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight);
    if (rows != b->height || start >= static_cast<UINT>(rows)) return 0;
    const UINT n = std::min<UINT>(lines, static_cast<UINT>(rows) - start);
    auto* out = static_cast<uint32_t*>(bits);
    for (UINT i = 0; i < n; ++i) {
        // Line i of the scan counts from the buffer's first row.
        const int y =
            topDown ? static_cast<int>(start + i) : rows - 1 - static_cast<int>(start + i);
        std::memcpy(out + static_cast<size_t>(i) * b->width, b->Row(y),
                    static_cast<size_t>(b->width) * 4);
    }
    return static_cast<int>(n);
}

}  // extern "C"
