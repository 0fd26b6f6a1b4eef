/*
 * Turns the bytes of a video sample into a picture of 32-bit pixels, top row first, and scales,
 * blends and exports such pictures. VideoTypeSize decides which media types are taken; Locate
 * builds on it to find the planes in a sample, and the RGB copy, the planar conversion and the MD5
 * sum all work from what Locate found. DecodeVideoSample sizes the image itself, while
 * ConvertVideoSample writes into memory the caller has sized with ShownVideoSize. Nothing is kept
 * between calls, so locking is left to the callers.
 */
#include "vmr_image.h"

#include <algorithm>
#include <cstring>

#include "dshow_filters/md5.h"

namespace {

// Limit for a stored side. It also keeps byte counts within a LONG: 8192 x 8192 x 4 is 268435456.
constexpr LONG kMaxSide = 8192;

// The format block's length is checked before the cast, so a short block gives null instead of a
// read past its end.
const BITMAPINFOHEADER* Header(const CMediaType& mt) {
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

// The visible rectangle: rcSource when it is set and inside the picture.
RECT Visible(const CMediaType& mt, LONG width, LONG height) {
    RECT r{0, 0, width, height};
    const RECT* source = nullptr;
    // Anything but VideoInfo is read as VideoInfo2 with no length check, so VideoTypeSize must
    // have accepted the type before this is called.
    if (mt.formattype == FORMAT_VideoInfo)
        source = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->rcSource;
    else
        source = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->rcSource;
    // An all-zero rcSource fails the first test and leaves the whole picture. With 1920 x 1088
    // stored and a source of 1920 x 1080, the last 8 rows are hidden.
    if (source->right > source->left && source->bottom > source->top && source->left >= 0 &&
        source->top >= 0 && source->right <= width && source->bottom <= height)
        r = *source;
    return r;
}

// Where a sample's picture lies in its bytes.
struct SamplePicture {
    // Row strides and plane offsets come from the stored size; the visible rectangle merely
    // selects within it.
    LONG width = 0, height = 0;  // as stored
    RECT visible{};
    bool rgb = false, bottomUp = false, alpha = false;
    const BYTE* planes[3] = {};  // Y, U, V; the rows alone for RGB
};

bool IsRgb(const CMediaType& mt) {
    return mt.subtype == MEDIASUBTYPE_RGB32 || mt.subtype == MEDIASUBTYPE_ARGB32;
}

// False when the type is not taken or the sample is too small.
bool Locate(const CMediaType& mt, const BYTE* data, LONG size, SamplePicture* p) {
    LONG w = 0, h = 0;
    // Once VideoTypeSize has succeeded, Header cannot return null and Visible may read the format
    // block.
    if (!data || size < 0 || !VideoTypeSize(mt, &w, &h)) return false;
    p->width = w;
    p->height = h;
    p->rgb = IsRgb(mt);
    // RGB pictures are taken whole.
    p->visible = p->rgb ? RECT{0, 0, w, h} : Visible(mt, w, h);
    p->planes[0] = data;
    if (p->rgb) {
        // A positive height in an RGB header means the bottom row is stored first. Planar types
        // keep the default, top row first, whatever the sign.
        p->bottomUp = Header(mt)->biHeight > 0;
        p->alpha = mt.subtype == MEDIASUBTYPE_ARGB32;
        return static_cast<size_t>(size) >= static_cast<size_t>(w) * 4 * h;
    }
    // Each chroma plane has half the width and half the height. The division is exact because
    // VideoTypeSize refuses odd planar sides: 640 x 480 gives 307200 + 2 x 76800 = 460800 bytes.
    const size_t ySize = static_cast<size_t>(w) * h, cSize = ySize / 4;
    if (static_cast<size_t>(size) < ySize + 2 * cSize) return false;
    p->planes[1] = data + ySize;
    p->planes[2] = p->planes[1] + cSize;
    // YV12 stores V ahead of U. After the swap plane 1 is U for every planar type, so the same
    // picture has the same sum in I420 and YV12.
    if (mt.subtype == MEDIASUBTYPE_YV12) std::swap(p->planes[1], p->planes[2]);
    return true;
}

// The visible planes row by row, as if packed without padding.
std::string SumOf(const SamplePicture& p) {
    dshow_filters::Md5 sum;
    const RECT& v = p.visible;
    if (p.rgb) {
        // Rows go in as stored, with the fourth byte untouched, so a bottom-up and a top-down copy
        // of one picture generally have different sums.
        for (LONG y = v.top; y < v.bottom; ++y)
            sum.Add(p.planes[0] + static_cast<size_t>(p.width) * 4 * y +
                        static_cast<size_t>(v.left) * 4,
                    static_cast<size_t>(v.right - v.left) * 4);
        return sum.Hex();
    }
    for (LONG y = v.top; y < v.bottom; ++y)
        sum.Add(p.planes[0] + static_cast<size_t>(y) * p.width + v.left,
                static_cast<size_t>(v.right - v.left));
    // Rounded outwards, so that a chroma sample shared with a hidden column still counts: columns
    // 3 to 7 use chroma samples 1 to 3.
    const LONG cw = p.width / 2, left = v.left / 2, right = (v.right + 1) / 2;
    for (int plane = 1; plane <= 2; ++plane)
        for (LONG y = v.top / 2; y < (v.bottom + 1) / 2; ++y)
            sum.Add(p.planes[plane] + static_cast<size_t>(y) * cw + left,
                    static_cast<size_t>(right - left));
    return sum.Hex();
}

void CopyRgb(const SamplePicture& p, BYTE* dst, size_t pitch) {
    const RECT& v = p.visible;
    const size_t stride = static_cast<size_t>(p.width) * 4;
    for (LONG y = v.top; y < v.bottom; ++y) {
        // Stored row 0 of a bottom-up picture 480 high lands in row 479, which leaves the output
        // top row first.
        const LONG outY = p.bottomUp ? p.height - 1 - y : y;
        auto* out = reinterpret_cast<DWORD*>(dst + static_cast<size_t>(outY) * pitch);
        std::memcpy(out, p.planes[0] + stride * y, stride);
        // The fourth byte of RGB32 carries no meaning. It is made opaque because BlendImage reads
        // it as alpha, and a zero there would make the pixel vanish.
        if (!p.alpha)
            for (LONG x = 0; x < p.width; ++x) out[x] |= 0xFF000000u;
    }
}

// BT.601 studio range to RGB. The chroma terms are worked out once per
// chroma sample and row, for both columns it covers, so that the per-pixel
// loop is plain enough to vectorise; with AVX2 where the processor has it
// (eight lanes, 32-bit multiplies and clamps of its own): the same
// arithmetic, about half the time of the plain build.
__attribute__((target_clones("avx2", "default"))) void ConvertPlanar(const SamplePicture& p,
                                                                     BYTE* dst, size_t pitch) {
    const RECT& v = p.visible;
    const LONG vw = v.right - v.left, cw = p.width / 2;
    // Columns counted from the even one at or before the visible left edge.
    const LONG base = v.left & ~1L, skip = v.left - base, span = vw + skip + 1;
    // Terms are written in pairs, which can run one column past the visible edge; the extra 1 in
    // span makes room. Columns 3 to 6 need 5 entries counted from column 2, but three pairs write
    // 6.
    std::vector<int> terms(static_cast<size_t>(span) * 3);
    int* const red = terms.data();
    int* const green = red + span;
    int* const blue = green + span;
    const LONG firstChroma = base / 2, chromaCount = (v.right + 1) / 2 - firstChroma;
    // Matches no row, so the terms are computed for the first one even when the visible top is
    // odd.
    LONG chromaRow = -1;
    for (LONG y = v.top; y < v.bottom; ++y) {
        if (y / 2 != chromaRow) {
            chromaRow = y / 2;
            const BYTE* urow = p.planes[1] + static_cast<size_t>(chromaRow) * cw + firstChroma;
            const BYTE* vrow = p.planes[2] + static_cast<size_t>(chromaRow) * cw + firstChroma;
            for (LONG k = 0; k < chromaCount; ++k) {
                const int d = urow[k] - 128, e = vrow[k] - 128;
                // Coefficients are scaled by 256. The 128 is the rounding half for the later shift
                // by 8, added here to spare the pixel loop.
                red[2 * k] = red[2 * k + 1] = 409 * e + 128;
                green[2 * k] = green[2 * k + 1] = -100 * d - 208 * e + 128;
                blue[2 * k] = blue[2 * k + 1] = 516 * d + 128;
            }
        }
        const BYTE* yrow = p.planes[0] + static_cast<size_t>(y) * p.width + v.left;
        // Skips the hidden even column when the visible left edge is odd.
        const int* r0 = red + skip;
        const int* g0 = green + skip;
        const int* b0 = blue + skip;
        auto* out = reinterpret_cast<DWORD*>(dst + static_cast<size_t>(y - v.top) * pitch);
        for (LONG x = 0; x < vw; ++x) {
            // White, Y 235 with neutral chroma: 219 x 298 + 128 = 65390, shifted to 255. Y 0 gives
            // -19, which the clamp brings to 0.
            const int c = (yrow[x] - 16) * 298;
            const auto r = static_cast<DWORD>(std::clamp((c + r0[x]) >> 8, 0, 255));
            const auto g = static_cast<DWORD>(std::clamp((c + g0[x]) >> 8, 0, 255));
            const auto b = static_cast<DWORD>(std::clamp((c + b0[x]) >> 8, 0, 255));
            out[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

}  // namespace

// The outputs are written only when the type is accepted; on false they keep the caller's values.
bool VideoTypeSize(const CMediaType& mt, LONG* width, LONG* height) {
    const BITMAPINFOHEADER* bi = Header(mt);
    if (mt.majortype != MEDIATYPE_Video || !bi) return false;
    const bool planar = mt.subtype == MEDIASUBTYPE_I420 || mt.subtype == MEDIASUBTYPE_IYUV ||
                        mt.subtype == MEDIASUBTYPE_YV12;
    const bool rgb = mt.subtype == MEDIASUBTYPE_RGB32 || mt.subtype == MEDIASUBTYPE_ARGB32;
    if (!planar && !rgb) return false;
    // A negative height marks the row order, not the size, so its magnitude is used.
    const LONG w = bi->biWidth, h = bi->biHeight < 0 ? -bi->biHeight : bi->biHeight;
    // Planar sides must be even, since the chroma planes are located and indexed with halved
    // sizes.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || (planar && (w % 2 || h % 2)))
        return false;
    // A bit count of 0 means the subtype's own: the overlay decoders' nominal
    // ARGB32 type leaves it so.
    if ((rgb && bi->biBitCount != 32 && bi->biBitCount != 0) ||
        (planar && bi->biBitCount != 12 && bi->biBitCount != 0))
        return false;
    *width = w;
    *height = h;
    return true;
}

// The size ConvertVideoSample fills, which may be smaller than the stored one; size the
// destination by this and not by VideoTypeSize.
bool ShownVideoSize(const CMediaType& mt, LONG* width, LONG* height) {
    LONG w = 0, h = 0;
    if (!VideoTypeSize(mt, &w, &h)) return false;
    const RECT v = IsRgb(mt) ? RECT{0, 0, w, h} : Visible(mt, w, h);
    *width = v.right - v.left;
    *height = v.bottom - v.top;
    return true;
}

// The destination must hold the shown height in rows of pitch bytes, at least four per pixel;
// neither is checked. Bytes between the end of a row and the pitch stay as they were, and on false
// nothing is written.
bool ConvertVideoSample(const CMediaType& mt, const BYTE* data, LONG size, BYTE* dst,
                        size_t pitch) {
    SamplePicture p;
    if (!Locate(mt, data, size, &p)) return false;
    if (p.rgb)
        CopyRgb(p, dst, pitch);
    else
        ConvertPlanar(p, dst, pitch);
    return true;
}

bool DecodeVideoSample(const CMediaType& mt, const BYTE* data, LONG size, VmrImage* out,
                       std::string* md5) {
    SamplePicture p;
    if (!Locate(mt, data, size, &p)) return false;
    // Either output may be null, so a caller can have the sum without paying for the conversion.
    if (md5) *md5 = SumOf(p);
    if (out) {
        out->Resize(p.visible.right - p.visible.left, p.visible.bottom - p.visible.top);
        // The result can be ignored: the same arguments have just passed Locate.
        ConvertVideoSample(mt, data, size, reinterpret_cast<BYTE*>(out->pixels.data()),
                           static_cast<size_t>(out->width) * 4);
    }
    return true;
}

void StretchImage(const VmrImage& src, const RECT& from, LONG width, LONG height, VmrImage* dst) {
    // dst is resized before src is read, so the two must be different images.
    dst->Resize(width, height);
    // What remains after clipping is stretched over the full output; parts outside the source
    // leave no gap.
    const RECT r{std::max<LONG>(0, from.left), std::max<LONG>(0, from.top),
                 std::min(src.width, from.right), std::min(src.height, from.bottom)};
    const LONG fw = r.right - r.left, fh = r.bottom - r.top;
    if (src.Empty() || width <= 0 || height <= 0 || fw <= 0 || fh <= 0) return;
    // Column offsets once, rows copied whole when the width is kept.
    std::vector<LONG> columns(static_cast<size_t>(width));
    // Takes the source pixel under the centre of each output pixel: from 4 columns to 2 it picks 1
    // and 3. The index stays below fw, and 64 bits hold the product.
    for (LONG x = 0; x < width; ++x)
        columns[static_cast<size_t>(x)] =
            r.left + static_cast<LONG>((static_cast<LONGLONG>(x) * 2 + 1) * fw / (2 * width));
    for (LONG y = 0; y < height; ++y) {
        const LONG sy =
            r.top + static_cast<LONG>((static_cast<LONGLONG>(y) * 2 + 1) * fh / (2 * height));
        const DWORD* row = &src.pixels[static_cast<size_t>(sy) * src.width];
        DWORD* out = &dst->pixels[static_cast<size_t>(y) * width];
        // At equal widths the column formula gives back x itself, so the plain copy yields the
        // same pixels.
        if (fw == width)
            std::memcpy(out, row + r.left, static_cast<size_t>(width) * 4);
        else
            for (LONG x = 0; x < width; ++x) out[x] = row[columns[static_cast<size_t>(x)]];
    }
}

// Rows of 32-bit pixels already end on a DWORD boundary, so no padding is counted: 720 x 576 takes
// 40 + 1658880 bytes.
size_t DibSize(const VmrImage& image) {
    return sizeof(BITMAPINFOHEADER) + static_cast<size_t>(image.width) * image.height * 4;
}

// The caller provides DibSize bytes at out.
void WriteDib(const VmrImage& image, BYTE* out) {
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof(BITMAPINFOHEADER);
    bi.biWidth = image.width;
    bi.biHeight = image.height;  // bottom-up
    bi.biPlanes = 1;
    bi.biBitCount = 32;
    bi.biCompression = 0;
    bi.biSizeImage = static_cast<DWORD>(DibSize(image) - sizeof bi);
    std::memcpy(out, &bi, sizeof bi);
    BYTE* rows = out + sizeof bi;
    const size_t stride = static_cast<size_t>(image.width) * 4;
    // The positive height in the header promises the bottom row first, so the rows are turned over
    // on the way out.
    for (LONG y = 0; y < image.height; ++y)
        std::memcpy(rows + static_cast<size_t>(image.height - 1 - y) * stride,
                    &image.pixels[static_cast<size_t>(y) * image.width], stride);
}

void BlendImage(VmrImage* dst, const VmrImage& src, const RECT& where, float alpha) {
    const LONG w = where.right - where.left, h = where.bottom - where.top;
    if (src.Empty() || w <= 0 || h <= 0 || alpha <= 0.0f) return;
    // Full opacity becomes 256, not 255, so that a pixel alpha of 255 stays 255 after the division
    // below.
    const int a256 = static_cast<int>(std::min(alpha, 1.0f) * 256.0f);
    // The loops are clipped to dst, but the source position is still reckoned from the whole
    // rectangle: an image hanging over an edge is cropped, not squeezed.
    for (LONG y = std::max<LONG>(0, where.top); y < std::min(dst->height, where.bottom); ++y) {
        const LONG sy = static_cast<LONG>((static_cast<LONGLONG>(y - where.top) * 2 + 1) *
                                          src.height / (2 * h));
        for (LONG x = std::max<LONG>(0, where.left); x < std::min(dst->width, where.right); ++x) {
            const LONG sx = static_cast<LONG>((static_cast<LONGLONG>(x - where.left) * 2 + 1) *
                                              src.width / (2 * w));
            const DWORD s = src.pixels[static_cast<size_t>(sy) * src.width + sx];
            DWORD& d = dst->pixels[static_cast<size_t>(y) * dst->width + x];
            const int a = static_cast<int>((s >> 24) * a256 / 256);
            // The result is opaque whatever alpha dst had before.
            DWORD out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const int sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                // Colours are taken as not yet multiplied by alpha. The 127 rounds to nearest: 200
                // over 100 at alpha 127 gives 38327 / 255 = 150. Alpha 0 returns dst's colour
                // exactly, 255 the source's.
                out |= static_cast<DWORD>((sc * a + dc * (255 - a) + 127) / 255) << shift;
            }
            d = out;
        }
    }
}
