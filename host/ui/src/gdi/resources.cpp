// Bitmap resources of a module (files beside it) and .bmp files.
#include <string>
#include <vector>

#include "bmp_reader.h"
#include "win32/file.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "win32/text.h"

using namespace ui::gdi;

namespace {

// Turns a bitmap name or number into a new bitmap handle by way of a .bmp file. LoadBitmapW is
// LoadImageW with no flags and no size. LoadImageW settles on a path, reads the file whole, lets
// ReadBmp decode it, and passes the result to Sized, which scales it if asked and puts it in the
// handle table. A failed step returns null, and the bitmap gets a handle only at the very end, so
// earlier failures leave nothing in the table.
constexpr DWORD kLargestBmp = 64u << 20;

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

bool ReadWhole(LPCWSTR path, std::vector<uint8_t>& out) {
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(f, &high);
    // The size must fit in the low half and stay within the limit before any memory is asked for.
    bool ok = high == 0 && size != INVALID_FILE_SIZE && size <= kLargestBmp;
    if (ok) {
        out.resize(size);
        DWORD got = 0;
        // A short read counts as failure, so the decoder never sees a partly filled buffer.
        ok = ReadFile(f, out.data(), size, &got, nullptr) && got == size;
    }
    CloseHandle(f);
    return ok;
}

// "<folder>/<name without extension>.res/bitmap/<id>.bmp"
std::u16string ResourcePath(HINSTANCE instance, LPCWSTR name) {
    WCHAR module[1024];
    const DWORD n = GetModuleFileNameW(instance, module, 1024);
    // A return equal to the buffer size means the path was cut off, so it is treated as a failure.
    if (n == 0 || n >= 1024) return {};
    std::u16string path(module, n);
    const size_t slash = path.find_last_of(u"/\\");
    // Cuts at the first dot after the last slash, so dots in folder names do not count.
    // /app/libdraw.so.1 with id 101 becomes /app/libdraw.res/bitmap/101.bmp.
    const size_t dot = path.find('.', slash == std::u16string::npos ? 0 : slash + 1);
    if (dot != std::u16string::npos) path.resize(dot);
    path += u".res/bitmap/";
    // A numeric id travels in the pointer value itself and must not be read as a string.
    if (IS_INTRESOURCE(name)) {
        const std::string id = std::to_string(reinterpret_cast<ULONG_PTR>(name));
        path.append(id.begin(), id.end());
    } else {
        path += name;
    }
    return path + u".bmp";
}

// The bitmap at cx x cy (0 keeps that side), as a new handle.
HBITMAP Sized(std::shared_ptr<Bitmap> b, int cx, int cy) {
    if ((cx && cx != b->width) || (cy && cy != b->height)) {
        auto scaled = NewBitmap(cx ? cx : b->width, cy ? cy : b->height);
        if (!scaled) return nullptr;
        for (int y = 0; y < scaled->height; ++y) {
            // Rounds down from the pixel's leading edge, not its centre as Blit does: shrinking 4
            // rows to 2 takes rows 0 and 2.
            const uint32_t* in = b->Row(static_cast<int>(int64_t{y} * b->height / scaled->height));
            uint32_t* out = scaled->Row(y);
            for (int x = 0; x < scaled->width; ++x)
                out[x] = in[int64_t{x} * b->width / scaled->width];
        }
        b = scaled;
    }
    // Marked so that GetObjectW hands out a pointer to the pixels.
    b->dibSection = true;
    std::lock_guard<std::mutex> g(T().lock);
    return static_cast<HBITMAP>(AddLocked(b));
}

}  // namespace

extern "C" {

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    if (!name || type != IMAGE_BITMAP || cx < 0 || cy < 0) return Fail(ERROR_INVALID_PARAMETER);
    std::u16string path;
    if (flags & LR_LOADFROMFILE) {
        // A number cannot be a file name, and the assignment below would read it as a string
        // address.
        if (IS_INTRESOURCE(name)) return Fail(ERROR_INVALID_PARAMETER);
        path = name;
    } else {
        path = ResourcePath(instance, name);
        if (path.empty()) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    std::vector<uint8_t> bytes;
    if (!ReadWhole(path.c_str(), bytes))
        return Fail((flags & LR_LOADFROMFILE) ? ERROR_FILE_NOT_FOUND
                                              : ERROR_RESOURCE_NAME_NOT_FOUND);
    auto b = ReadBmp(bytes.data(), bytes.size());
    if (!b) return Fail(ERROR_INVALID_BITMAP);
    return Sized(std::move(b), cx, cy);
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, 0));
}

}  // extern "C"
