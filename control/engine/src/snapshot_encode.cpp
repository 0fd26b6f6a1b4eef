// BMP and JPEG output of the renderer's picture.
#include "snapshot_encode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// INT32 is the platform's own already; libjpeg then leaves it alone.
#define XMD_H
#include <jpeglib.h>  // after <cstdio>: it uses FILE

// The memory destination is needed; libjpeg-turbo reports 62 or 80 and
// has it since 1.3, libjpeg since 8.
#if JPEG_LIB_VERSION < 80 && !defined(MEM_SRCDST_SUPPORTED)
#error "the JPEG library lacks jpeg_mem_dest"
#endif

namespace {

// ViewDib holds both sides to this. At 32 bits a row is then at most 65536 bytes, so stride times
// height stays within 2^30.
constexpr LONG kMaxSide = 16384;
// Headers, colour table and an image of this size still add up to less than INT32_MAX, so WriteBmp
// can form the total in a DWORD and hand it out as an int.
constexpr DWORD kMaxImageBytes = 512u << 20;
constexpr DWORD kFileHeaderBytes = 14;
constexpr int kJpegQuality = 100;

// Stores the low byte first whatever the alignment of p: 1078 (0x436) in 4 bytes becomes 36 04 00
// 00.
void PutLe(BYTE* p, DWORD v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// libjpeg reports errors through a jump back out of the library.
struct JpegFailure {
    // Must stay the first member: libjpeg knows only a pointer to this part, and OnJpegError casts
    // it back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// libjpeg requires that error_exit does not return, so control goes to the setjmp in Compress,
// which then sees 1.
[[noreturn]] void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->back, 1);
}

// Takes the place of the library's own message output, so warnings and traces print nothing.
void SilenceJpeg(j_common_ptr, int) {}

// Plain C state only between setjmp and the jumps back.
HRESULT Compress(const DibView& dib, FILE* file, unsigned char** memory, unsigned long* memorySize,
                 JSAMPLE* row) {
    jpeg_compress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = OnJpegError;
    failure.manager.emit_message = SilenceJpeg;
    // Zero on the direct pass; a later libjpeg error lands here a second time. The row buffer
    // belongs to WriteJpeg because a jump would skip a free made further down.
    if (setjmp(failure.back)) {
        jpeg_destroy_compress(&info);
        return E_FAIL;
    }
    jpeg_create_compress(&info);
    if (file)
        jpeg_stdio_dest(&info, file);
    else
        jpeg_mem_dest(&info, memory, memorySize);
    info.image_width = static_cast<JDIMENSION>(dib.width);
    info.image_height = static_cast<JDIMENSION>(dib.height);
    // The component count and colour space must be set before jpeg_set_defaults, which derives its
    // settings from them. The quality follows, since the defaults would overwrite it.
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // 3 for 24 bits and 4 for 32; the fourth byte is stepped over and not encoded.
    const int step = dib.header->biBitCount / 8;
    while (info.next_scanline < info.image_height) {
        const LONG y = static_cast<LONG>(info.next_scanline);
        // JPEG rows run from the top. In a bottom-up DIB of height 480, row 0 is therefore read
        // from stored row 479.
        const LONG stored = dib.topDown ? y : dib.height - 1 - y;
        const BYTE* from = dib.pixels + static_cast<size_t>(stored) * dib.stride;
        for (LONG x = 0; x < dib.width; ++x, from += step) {
            // DIB pixels lie blue, green, red, while JCS_RGB takes red first.
            row[3 * x] = from[2];
            row[3 * x + 1] = from[1];
            row[3 * x + 2] = from[0];
        }
        JSAMPROW rows[1] = {row};
        // This call also advances next_scanline, which is what ends the loop.
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Writes out what is still buffered and ends the JPEG stream, so it has to precede the
    // destroy.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return S_OK;
}

}  // namespace

// Fills the view only once the checks have passed; on false it is left as it was. The view points
// into dib and copies nothing, so dib must outlive it.
bool ViewDib(const BYTE* dib, DibView* view) {
    if (!dib) return false;
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > 124) return false;
    const LONG height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    if (h->biWidth <= 0 || height <= 0 || h->biWidth > kMaxSide || height > kMaxSide) return false;
    const WORD bits = h->biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // A count of zero means the default: three masks for bit fields, or the full palette, such as
    // 256 entries at 8 bits. Both kinds take 4 bytes an entry.
    DWORD entries = h->biClrUsed;
    if (!entries && h->biCompression == BI_BITFIELDS) entries = 3;
    if (!entries && bits <= 8) entries = 1u << bits;
    if (entries > 256) return false;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31) / 32 * 4 gives
    // 16 bytes.
    const ULONGLONG stride = (static_cast<ULONGLONG>(bits) * h->biWidth + 31) / 32 * 4;
    ULONGLONG image = h->biSizeImage;
    // Only uncompressed data has a size that follows from its sides. Other formats keep 0 here,
    // which WriteJpeg later refuses as too small for the rows.
    if (!image && h->biCompression == BI_RGB) image = stride * height;
    if (image > kMaxImageBytes) return false;
    view->header = h;
    view->width = h->biWidth;
    view->height = height;
    view->topDown = h->biHeight < 0;
    view->tableBytes = entries * 4;
    view->imageBytes = static_cast<DWORD>(image);
    view->stride = static_cast<DWORD>(stride);
    view->pixels = dib + h->biSize + view->tableBytes;
    return true;
}

// With a file the output parameters stay untouched. Without one the caller receives a malloc block
// and has to release it with free.
HRESULT WriteBmp(const DibView& dib, FILE* file, void** outBuffer, int* outSize) {
    const DWORD dibBytes = dib.header->biSize + dib.tableBytes + dib.imageBytes;
    const DWORD fileBytes = kFileHeaderBytes + dibBytes;
    // The bytes not set below stay zero, which covers the reserved fields at offsets 6 to 9.
    BYTE head[kFileHeaderBytes] = {'B', 'M'};
    PutLe(head + 2, fileBytes, 4);
    // Offset of the pixels from the start of the file: 14 + 40 = 54 without a table, 14 + 40 +
    // 1024 = 1078 with 256 colours.
    PutLe(head + 10, kFileHeaderBytes + dib.header->biSize + dib.tableBytes, 4);
    const BYTE* from = reinterpret_cast<const BYTE*>(dib.header);
    if (file) {
        if (std::fwrite(head, 1, sizeof head, file) != sizeof head ||
            std::fwrite(from, 1, dibBytes, file) != dibBytes)
            return E_FAIL;
        return S_OK;
    }
    auto* out = static_cast<BYTE*>(std::malloc(fileBytes));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, head, sizeof head);
    std::memcpy(out + sizeof head, from, dibBytes);
    *outBuffer = out;
    *outSize = static_cast<int>(fileBytes);
    return S_OK;
}

HRESULT WriteJpeg(const DibView& dib, FILE* file, void** outBuffer, int* outSize) {
    // Compress reads three bytes of every pixel and all rows, so other depths are refused, as is a
    // stated image size smaller than stride times height.
    if ((dib.header->biBitCount != 24 && dib.header->biBitCount != 32) ||
        static_cast<ULONGLONG>(dib.stride) * dib.height > dib.imageBytes)
        return E_FAIL;
    auto* row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(dib.width) * 3));
    if (!row) return E_OUTOFMEMORY;
    // A null pointer makes jpeg_mem_dest allocate the buffer itself.
    unsigned char* memory = nullptr;
    unsigned long memorySize = 0;
    HRESULT hr = Compress(dib, file, &memory, &memorySize, row);
    std::free(row);
    if (SUCCEEDED(hr) && file && std::ferror(file)) hr = E_FAIL;
    if (SUCCEEDED(hr) && !file) {
        if (!memory || memorySize > static_cast<unsigned long>(INT32_MAX)) {
            hr = E_FAIL;
        } else {
            *outBuffer = memory;
            *outSize = static_cast<int>(memorySize);
            // The buffer now belongs to the caller; the null turns the free below into a no-op.
            memory = nullptr;
        }
    }
    std::free(memory);
    return hr;
}
