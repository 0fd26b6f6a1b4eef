// Drawing the display state: run-length fields into indices, then colours
// by highlight, colour/contrast change or the colour table.
#include <algorithm>
#include <new>

#include "subpic_context.h"

namespace subpic {

namespace {

// Reads a field's codes; never past the pixel data.
class Bits {
public:
    // The data is held by reference, so the vector must outlive the reader. A start past its end
    // is clamped to the end, where Has answers false and the whole field comes out as index 0.
    Bits(const std::vector<uint8_t>& data, uint32_t start)
        : data_(data), bit_(size_t(std::min<size_t>(start, data.size())) * 8) {}
    bool Has(int n) const { return bit_ + size_t(n) <= data_.size() * 8; }
    // Makes no range check of its own: callers ask Has(n) first, or data_ would be read past its
    // end.
    uint32_t Get(int n) {
        if (n == 4 && bit_ % 4 == 0) {  // the 2-bit coding reads whole nibbles
            const uint8_t byte = data_[bit_ / 8];
            const uint32_t v = bit_ % 8 ? byte & 0x0F : byte >> 4;
            bit_ += 4;
            return v;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit_) v = v << 1 | ((data_[bit_ / 8] >> (7 - bit_ % 8)) & 1);
        return v;
    }
    void Align() { bit_ = (bit_ + 7) / 8 * 8; }

private:
    const std::vector<uint8_t>& data_;
    size_t bit_;
};

// Where a line's runs go: palette indices for rows coloured pixel by pixel
// (highlight, colour/contrast change), else straight to the canvas in the
// colour table's colours, which fills whole runs at once.
struct IndexSink {
    uint8_t* line;
    void Fill(int x, int run, uint8_t index) { std::fill(line + x, line + x + run, index); }
};

struct ColourSink {
    uint32_t* dst;
    const uint32_t* colour;
    // Both stay -1 while the row holds nothing but alpha 0; Draw tests first to leave such a row
    // out of the reported rectangle.
    int first = -1, last = -1;  // the visible pixels' columns
    void Fill(int x, int run, uint8_t index) {
        const uint32_t argb = colour[index];
        std::fill(dst + x, dst + x + run, argb);
        if (argb >> 24) {
            if (first < 0) first = x;
            last = x + run - 1;
        }
    }
};

// Fills a run; a run longer than the rest of the line is dropped.
// Answers false when the line is complete.
template <class Sink>
bool Put(Sink& sink, int width, int* x, int run, uint8_t index) {
    if (run == 0) run = width - *x;  // to the end of the line
    // A run that is too long leaves x where it was, so decoding goes on with the next code. With
    // width 10 and x 8, a run of 5 is skipped and a following run of 2 completes the line.
    if (run <= width - *x) {
        sink.Fill(*x, run, index);
        *x += run;
    }
    return *x < width;
}

// A code is one to four nibbles long, the run above the two colour bits, and a small value so far
// means another nibble follows. For 5 pixels of index 1 the value is 5 << 2 | 1 = 0x15: nibble 1
// is below 4, so 5 is read too, and 0x15 is at least 0x10, so the code ends there.
template <class Sink>
int DecodeLine2(SubPicContext* ctx, Bits& bits, Sink& line, int width) {
    int x = 0;
    while (x < width && bits.Has(4)) {
        uint32_t v = bits.Get(4);
        if (v < 0x4) {
            if (!bits.Has(4)) break;
            v = v << 4 | bits.Get(4);
            if (v < 0x10) {
                if (!bits.Has(4)) break;
                v = v << 4 | bits.Get(4);
                if (v < 0x40) {
                    if (!bits.Has(4)) break;
                    v = v << 4 | bits.Get(4);
                    // Four nibbles with a run of 1 to 63 could have been coded shorter. That is
                    // logged and still drawn; values below 4 have run 0 and mean the rest of the
                    // line.
                    if (v >= 4 && v < 0x100)
                        Log(ctx, "LibDvdoverlay: Error in DecodeRLECodedLines2(). \n");
                }
            }
        }
        if (!Put(line, width, &x, int(v >> 2), uint8_t(v & 3))) break;
    }
    // The field's next line starts on a byte, so the padding is skipped even after a line that
    // ended early.
    bits.Align();
    return x;
}

// Two flag bits open a code: the low one picks an 8-bit colour over a 2-bit one, the high one says
// that a run length follows. Without the high one the code is a single pixel.
template <class Sink>
int DecodeLine8(Bits& bits, Sink& line, int width) {
    int x = 0;
    while (x < width && bits.Has(2)) {
        const uint32_t kind = bits.Get(2);
        const int colourBits = kind & 1 ? 8 : 2;
        if (!bits.Has(colourBits)) break;
        const uint8_t c = uint8_t(bits.Get(colourBits));
        int run = 1;
        if (kind & 2) {
            if (!bits.Has(1)) break;
            const bool longRun = bits.Get(1);
            if (!bits.Has(longRun ? 7 : 3)) break;
            const int r = int(bits.Get(longRun ? 7 : 3));
            // Short values 0-7 mean 2-9 pixels, long ones 1-127 mean 10-136, and a long 0 goes to
            // Put as 0, the rest of the line.
            run = longRun ? (r == 0 ? 0 : r + 9) : r + 2;
        }
        if (!Put(line, width, &x, run, c)) break;
    }
    bits.Align();
    return x;
}

// One line decoded into the sink; what the data did not reach is index 0.
template <class Sink>
void DecodeLine(SubPicContext* ctx, Bits& bits, Sink& sink, int width) {
    const int done =
        ctx->pixelDepth == 2 ? DecodeLine2(ctx, bits, sink, width) : DecodeLine8(bits, sink, width);
    if (done < width) sink.Fill(done, width - done, 0);
}

struct ChangePoint {
    int column;
    uint32_t colour[256];
    bool used[256];  // entries the point sets; others fall back
};

struct ChangeRange {
    int first, last;
    std::vector<ChangePoint> points;
};

// Unpacks a colour/contrast change command, stopping where its bytes end.
std::vector<ChangeRange> Changes(SubPicContext* ctx, const std::vector<uint8_t>& cmd) {
    std::vector<ChangeRange> ranges;
    if (cmd.size() < 3) return ranges;
    const bool hd = cmd[0] == CHG_COLCON_HD;
    // Coordinates keep 10 bits in decode mode 1 and 11 bits otherwise: bytes 0x05 0x00 give 256
    // with mask 3 and 1280 with mask 7.
    const int k = ctx->decodeMode == 1 ? 0x03 : 0x07;
    const size_t end = cmd.size();
    size_t at = 3;
    while (at + 4 <= end) {
        const uint8_t* b = &cmd[at];
        if (b[0] == 0x0F && b[1] == 0xFF && b[2] == 0xFF && b[3] == 0xFF) break;
        ChangeRange r;
        r.first = (b[0] & k) << 8 | b[1];
        r.last = (b[2] & k) << 8 | b[3];
        const int count = b[2] >> 4;
        at += 4;
        const size_t pointBytes = hd ? 1026 : 6;
        for (int i = 0; i < count && at + pointBytes <= end; ++i, at += pointBytes) {
            const uint8_t* p = &cmd[at];
            ChangePoint cp{};
            cp.column = (p[0] & k) << 8 | p[1];
            if (!hd) {
                for (int e = 0; e < 4; ++e) {
                    cp.colour[e] = uint32_t(ContrastAlpha(EntryNibble(p + 4, e))) << 24 |
                                   ctx->palette[EntryNibble(p + 2, e)];
                    cp.used[e] = true;
                }
            } else if (ctx->decodeMode == 0) {
                for (int e = 0; e < 256; ++e) {
                    cp.colour[e] = uint32_t(255 - p[2 + 768 + e]) << 24 |
                                   YCrCbToArgbRgb(ctx, p[2 + 3 * e], p[3 + 3 * e], p[4 + 3 * e]);
                    cp.used[e] = true;
                }
            } else {
                Log(ctx, "LibDvdoverlay: Error! Unreachable code.\n");
                std::fill(std::begin(cp.used), std::end(cp.used), true);  // transparent
            }
            r.points.push_back(cp);
        }
        ranges.push_back(std::move(r));
    }
    return ranges;
}

}  // namespace

// The order of the checks decides the code returned: area first, then visibility, then depth. Rows
// are then decoded top to bottom, straight to the canvas or through ctx->indices where a pixel's
// colour depends on its column, while the bounds of what is visible are gathered for the output.
int Draw(SubPicContext* ctx, const Unit& unit, const StoredHLI* hli, SubPicOutput* out) {
    DisplayState& s = ctx->state;
    const int canvasW = int(out->stride / 4), canvasH = int(out->height);
    // The canvas writes below rely on this check; they make no range test of their own.
    if (s.startX > s.endX || s.startY > s.endY || s.endX >= canvasW || s.endY >= canvasH) {
        Log(ctx, "LibDvdoverlay: Invalid DCCMD.\n");
        return SUBPIC_ERROR_INVALID_DATA;
    }
    // forced shows the state even when ctx->show or display is off.
    if (!s.forced && !(ctx->show && s.display)) return SUBPIC_ERROR_NOTHING_DISPLAYED;
    if (ctx->pixelDepth != 2 && ctx->pixelDepth != 8) {
        Log(ctx, "LibDvdoverlay: Draw Sub-picture error, invalid pixel depth");
        return SUBPIC_ERROR_PIXEL_DEPTH;
    }
    const int w = s.endX - s.startX + 1, h = s.endY - s.startY + 1;
    try {
        ctx->indices.resize(size_t(w));
    } catch (const std::bad_alloc&) {
        Log(ctx,
            "LibDvdoverlay: In DrawSubPicture() return ERROR_MEMORY_ALLOC_FAILED, Start_X = %d, "
            "End_X = %d, Start_Y = %d, End_Y = %d\n",
            s.startX, s.endX, s.startY, s.endY);
        return SUBPIC_ERROR_OUT_OF_MEMORY;
    }
    // One reader for the even rows, one for the odd. They move on by decoding alone, so every row
    // has to be decoded, in order, even when nothing of it shows.
    Bits top(unit.pixels, s.topField), bottom(unit.pixels, s.bottomField);
    const std::vector<ChangeRange> ranges = Changes(ctx, s.change);
    uint32_t highlight[256] = {};
    if (hli) {
        if (ctx->pixelDepth == 2) {
            for (int e = 0; e < 4; ++e)
                highlight[e] = uint32_t(ContrastAlpha(hli->hli.indexContrast[e])) << 24 |
                               ctx->palette[hli->hli.index[e] & 0x0F];
        } else {
            for (int e = 0; e < 256; ++e)
                highlight[e] = uint32_t(255 - hli->hli.contrast[e]) << 24 |
                               YCrCbToArgbRgb(ctx, hli->hli.colour[e][0], hli->hli.colour[e][1],
                                              hli->hli.colour[e][2]);
        }
    }
    // The bounds start inside out, so the first visible pixel sets all four, and right stays -1 if
    // there is none.
    int left = canvasW, topY = canvasH, right = -1, bottomY = -1;
    for (int y = 0; y < h; ++y) {
        Bits& field = y % 2 == 0 ? top : bottom;
        const int row = s.startY + y;
        const ChangeRange* range = nullptr;
        for (const ChangeRange& r : ranges)
            if (r.first <= row && row <= r.last) {
                range = &r;
                break;
            }
        uint32_t* px = reinterpret_cast<uint32_t*>(out->canvas + size_t(row) * out->stride);
        const bool lit = hli && row >= hli->hli.startY && row <= hli->hli.endY;
        if (!lit && !range) {  // the common row: the colour table alone
            ColourSink sink{px + s.startX, s.colour};
            DecodeLine(ctx, field, sink, w);
            if (sink.first >= 0) {
                left = std::min(left, s.startX + sink.first);
                right = std::max(right, s.startX + sink.last);
                topY = std::min(topY, row), bottomY = std::max(bottomY, row);
            }
            continue;
        }
        IndexSink sink{ctx->indices.data()};
        DecodeLine(ctx, field, sink, w);
        const uint8_t* line = ctx->indices.data();
        for (int x = 0; x < w; ++x) {
            const int col = s.startX + x;
            const uint8_t i = line[x];
            uint32_t argb = s.colour[i];
            // The highlight goes before a colour change. lit covers the whole row, so the columns
            // are tested here.
            if (hli && col >= hli->hli.startX && col <= hli->hli.endX && row >= hli->hli.startY &&
                row <= hli->hli.endY) {
                argb = highlight[i];
            } else if (range) {
                const ChangePoint* point = nullptr;
                // The last point in list order at or left of the column applies, so points are
                // expected from left to right. Left of all points the colour table stays in force.
                for (const ChangePoint& p : range->points)
                    if (p.column <= col) point = &p;
                if (point && point->used[i]) argb = point->colour[i];
            }
            px[col] = argb;
            if (argb >> 24) {
                left = std::min(left, col), right = std::max(right, col);
                topY = std::min(topY, row), bottomY = std::max(bottomY, row);
            }
        }
    }
    out->highlight = hli ? 1 : 0;
    // With a highlight the whole area is reported, even if all of it is transparent.
    if (hli) {
        left = s.startX, topY = s.startY, right = s.endX, bottomY = s.endY;
    } else if (right < 0) {
        // Nothing visible is still a success, told by an empty rectangle.
        out->left = out->top = out->right = out->bottom = 0;
        return SUBPIC_OK;
    }
    int r = right + 1, b = bottomY + 1;
    if (!hli) {
        // The right and bottom edges are exclusive, and sizes are made even where the canvas has
        // room: columns 10 to 28 give r = 29 and a width of 19, so r becomes 30. At the canvas
        // edge the size stays odd.
        if ((r - left) % 2) r = std::min(r + 1, canvasW);
        if ((b - topY) % 2) b = std::min(b + 1, canvasH);
    }
    out->left = uint16_t(left), out->top = uint16_t(topY);
    out->right = uint16_t(r), out->bottom = uint16_t(b);
    return SUBPIC_OK;
}

}  // namespace subpic
