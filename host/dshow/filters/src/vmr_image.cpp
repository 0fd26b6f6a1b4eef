#include "vmr_image.h"

#include <algorithm>
#include <cstring>

#include "dshow_filters/md5.h"

namespace {

constexpr LONG kMaxSide = 8192;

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
    if (mt.formattype == FORMAT_VideoInfo)
        source = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->rcSource;
    else
        source = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->rcSource;
    if (source->right > source->left && source->bottom > source->top && source->left >= 0 &&
        source->top >= 0 && source->right <= width && source->bottom <= height)
        r = *source;
    return r;
}

BYTE Clip(int v) { return static_cast<BYTE>(std::clamp(v, 0, 255)); }

DWORD YuvToArgb(int y, int u, int v) {
    const int c = (y - 16) * 298, d = u - 128, e = v - 128;
    const BYTE r = Clip((c + 409 * e + 128) >> 8);
    const BYTE g = Clip((c - 100 * d - 208 * e + 128) >> 8);
    const BYTE b = Clip((c + 516 * d + 128) >> 8);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

}  // namespace

bool VideoTypeSize(const CMediaType& mt, LONG* width, LONG* height) {
    const BITMAPINFOHEADER* bi = Header(mt);
    if (mt.majortype != MEDIATYPE_Video || !bi) return false;
    const bool planar = mt.subtype == MEDIASUBTYPE_I420 || mt.subtype == MEDIASUBTYPE_IYUV ||
                        mt.subtype == MEDIASUBTYPE_YV12;
    const bool rgb = mt.subtype == MEDIASUBTYPE_RGB32 || mt.subtype == MEDIASUBTYPE_ARGB32;
    if (!planar && !rgb) return false;
    const LONG w = bi->biWidth, h = bi->biHeight < 0 ? -bi->biHeight : bi->biHeight;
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

bool DecodeVideoSample(const CMediaType& mt, const BYTE* data, LONG size, VmrImage* out,
                       std::string* md5) {
    LONG w = 0, h = 0;
    if (!data || size < 0 || !VideoTypeSize(mt, &w, &h)) return false;
    const BITMAPINFOHEADER* bi = Header(mt);
    const bool rgb = mt.subtype == MEDIASUBTYPE_RGB32 || mt.subtype == MEDIASUBTYPE_ARGB32;
    // RGB pictures are taken whole.
    const RECT vis = rgb ? RECT{0, 0, w, h} : Visible(mt, w, h);
    const LONG vw = vis.right - vis.left, vh = vis.bottom - vis.top;
    std::vector<BYTE> packed;
    if (rgb) {
        const size_t stride = static_cast<size_t>(w) * 4;
        if (static_cast<size_t>(size) < stride * h) return false;
        const bool bottomUp = bi->biHeight > 0;
        const bool alpha = mt.subtype == MEDIASUBTYPE_ARGB32;
        if (md5) packed.reserve(static_cast<size_t>(vw) * vh * 4);
        if (out) out->Resize(vw, vh);
        for (LONG y = vis.top; y < vis.bottom; ++y) {
            const BYTE* row = data + stride * y + static_cast<size_t>(vis.left) * 4;
            if (md5) packed.insert(packed.end(), row, row + static_cast<size_t>(vw) * 4);
            if (!out) continue;
            const LONG outY = bottomUp ? h - 1 - y : y;
            DWORD* dst = &out->pixels[static_cast<size_t>(outY) * vw];
            std::memcpy(dst, row, static_cast<size_t>(vw) * 4);
            if (!alpha)
                for (LONG x = 0; x < vw; ++x) dst[x] |= 0xFF000000u;
        }
    } else {
        const size_t ySize = static_cast<size_t>(w) * h, cSize = ySize / 4;
        if (static_cast<size_t>(size) < ySize + 2 * cSize) return false;
        const BYTE* yp = data;
        const BYTE* up = data + ySize;
        const BYTE* vp = up + cSize;
        if (mt.subtype == MEDIASUBTYPE_YV12) std::swap(up, vp);
        const LONG cw = w / 2;
        if (md5) {
            packed.reserve(static_cast<size_t>(vw) * vh * 3 / 2);
            for (LONG y = vis.top; y < vis.bottom; ++y)
                packed.insert(packed.end(), yp + static_cast<size_t>(y) * w + vis.left,
                              yp + static_cast<size_t>(y) * w + vis.right);
            for (const BYTE* plane : {up, vp})
                for (LONG y = vis.top / 2; y < (vis.bottom + 1) / 2; ++y)
                    packed.insert(packed.end(), plane + static_cast<size_t>(y) * cw + vis.left / 2,
                                  plane + static_cast<size_t>(y) * cw + (vis.right + 1) / 2);
        }
        if (out) {
            out->Resize(vw, vh);
            for (LONG y = 0; y < vh; ++y) {
                const LONG sy = y + vis.top;
                const BYTE* yrow = yp + static_cast<size_t>(sy) * w;
                const BYTE* urow = up + static_cast<size_t>(sy / 2) * cw;
                const BYTE* vrow = vp + static_cast<size_t>(sy / 2) * cw;
                DWORD* dst = &out->pixels[static_cast<size_t>(y) * vw];
                for (LONG x = 0; x < vw; ++x) {
                    const LONG sx = x + vis.left;
                    dst[x] = YuvToArgb(yrow[sx], urow[sx / 2], vrow[sx / 2]);
                }
            }
        }
    }
    if (md5) *md5 = dshow_filters::Md5Hex(packed.data(), packed.size());
    return true;
}

void StretchImage(const VmrImage& src, const RECT& from, LONG width, LONG height, VmrImage* dst) {
    dst->Resize(width, height);
    const RECT r{std::max<LONG>(0, from.left), std::max<LONG>(0, from.top),
                 std::min(src.width, from.right), std::min(src.height, from.bottom)};
    const LONG fw = r.right - r.left, fh = r.bottom - r.top;
    if (src.Empty() || width <= 0 || height <= 0 || fw <= 0 || fh <= 0) return;
    // Column offsets once, rows copied whole when the width is kept.
    std::vector<LONG> columns(static_cast<size_t>(width));
    for (LONG x = 0; x < width; ++x)
        columns[static_cast<size_t>(x)] =
            r.left + static_cast<LONG>((static_cast<LONGLONG>(x) * 2 + 1) * fw / (2 * width));
    for (LONG y = 0; y < height; ++y) {
        const LONG sy =
            r.top + static_cast<LONG>((static_cast<LONGLONG>(y) * 2 + 1) * fh / (2 * height));
        const DWORD* row = &src.pixels[static_cast<size_t>(sy) * src.width];
        DWORD* out = &dst->pixels[static_cast<size_t>(y) * width];
        if (fw == width)
            std::memcpy(out, row + r.left, static_cast<size_t>(width) * 4);
        else
            for (LONG x = 0; x < width; ++x) out[x] = row[columns[static_cast<size_t>(x)]];
    }
}

size_t DibSize(const VmrImage& image) {
    return sizeof(BITMAPINFOHEADER) + static_cast<size_t>(image.width) * image.height * 4;
}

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
    for (LONG y = 0; y < image.height; ++y)
        std::memcpy(rows + static_cast<size_t>(image.height - 1 - y) * stride,
                    &image.pixels[static_cast<size_t>(y) * image.width], stride);
}

void BlendImage(VmrImage* dst, const VmrImage& src, const RECT& where, float alpha) {
    const LONG w = where.right - where.left, h = where.bottom - where.top;
    if (src.Empty() || w <= 0 || h <= 0 || alpha <= 0.0f) return;
    const int a256 = static_cast<int>(std::min(alpha, 1.0f) * 256.0f);
    for (LONG y = std::max<LONG>(0, where.top); y < std::min(dst->height, where.bottom); ++y) {
        const LONG sy = static_cast<LONG>((static_cast<LONGLONG>(y - where.top) * 2 + 1) *
                                          src.height / (2 * h));
        for (LONG x = std::max<LONG>(0, where.left); x < std::min(dst->width, where.right); ++x) {
            const LONG sx = static_cast<LONG>((static_cast<LONGLONG>(x - where.left) * 2 + 1) *
                                              src.width / (2 * w));
            const DWORD s = src.pixels[static_cast<size_t>(sy) * src.width + sx];
            DWORD& d = dst->pixels[static_cast<size_t>(y) * dst->width + x];
            const int a = static_cast<int>((s >> 24) * a256 / 256);
            DWORD out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const int sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                out |= static_cast<DWORD>((sc * a + dc * (255 - a) + 127) / 255) << shift;
            }
            d = out;
        }
    }
}
