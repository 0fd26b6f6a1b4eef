// Drawing: glyph outlines and their stroked borders rendered through
// FreeType's span callback and blended into the canvas.
#include <algorithm>
#include <cstring>

#include "ft.h"
#include "textraster/text_processor.h"

namespace {

// Draws laid-out text in two passes per glyph, border first and fill on top, clipped to the block
// rectangle. DrawSubtitleText holds the lock, checks canvas and state, lets Layout fill lines_ and
// the block members, then DrawLines walks the pen along each line. DrawFace leaves a loaded glyph
// in the chosen face's slot and DrawGlyph renders from that slot, so nothing may load another
// glyph in between. RenderOutline packs pen, clip edges and colour into a SpanTarget, which
// FreeType hands back to BlendSpans with each batch of coverage spans.
struct SpanTarget {
    BYTE* canvas;
    int stride;  // pixels
    int penX, penY;
    int left, top, right, bottom;  // the block, right and bottom exclusive
    uint32_t color;
};

// d + coverage x (c - d) / 255, rounded, on each of the four channels.
inline uint32_t Blend(uint32_t d, uint32_t c, int coverage) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int dc = int((d >> shift) & 0xFF);
        const int cc = int((c >> shift) & 0xFF);
        // Alpha is blended like the colour channels and does not weight them, so full coverage
        // replaces the pixel.
        const int t = coverage * (cc - dc);
        // Stands in for a division by 255 and reaches both ends exactly: from 0 to 255 at coverage
        // 255, t is 65025 and (65025 + 254 + 127) >> 8 gives 255.
        const int v = dc + ((t + (t >> 8) + 127) >> 8);
        out |= uint32_t(v & 0xFF) << shift;
    }
    return out;
}

void BlendSpans(int y, int count, const FT_Span* spans, void* user) {
    auto* t = static_cast<SpanTarget*>(user);
    // FreeType's y grows upwards from the baseline while canvas rows grow downwards, hence the
    // subtraction.
    const int row = t->penY - y;
    if (row < t->top || row >= t->bottom) return;
    auto* line = reinterpret_cast<uint32_t*>(t->canvas) + int64_t(row) * t->stride;
    for (int i = 0; i < count; ++i) {
        // Spans crossing the block's edge are cut to it.
        const int x0 = std::max(t->penX + spans[i].x, t->left);
        // A span wholly outside the block ends with x1 <= x0, so the loop below does not run.
        const int x1 = std::min(t->penX + spans[i].x + int(spans[i].len), t->right);
        for (int x = x0; x < x1; ++x) {
            uint32_t d;
            std::memcpy(&d, line + x, 4);
            d = Blend(d, t->color, spans[i].coverage);
            std::memcpy(line + x, &d, 4);
        }
    }
}

}  // namespace

void CSubtitleTextProcessor::RenderOutline(void* outline, uint32_t color, BYTE* canvas) {
    SpanTarget target{
        canvas, frameWidth_, penX_, penY_, blockX_, blockY_, blockX_ + blockW_, blockY_ + blockH_,
        color};
    FT_Raster_Params params{};
    // The direct flag makes FreeType report spans to the callback, so no target bitmap is needed.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = BlendSpans;
    params.user = &target;
    FT_Outline_Render(library_, static_cast<FT_Outline*>(outline), &params);
}

// The face a character is drawn with and its glyph index; kNone when none.
CSubtitleTextProcessor::FaceSlot CSubtitleTextProcessor::DrawFace(WCHAR c, unsigned* glyphIndex) {
    // Index 0 means the face lacks the character. Embedded bitmaps are refused because DrawGlyph
    // can only render outlines.
    auto take = [&](FaceSlot slot) {
        FT_Face f = faces_[slot];
        if (!f) return false;
        *glyphIndex = FT_Get_Char_Index(f, c);
        return *glyphIndex != 0 && FT_Load_Glyph(f, *glyphIndex, FT_LOAD_NO_BITMAP) == 0;
    };
    // In dual-font mode the code unit alone picks the face, with no fallback to the other one.
    if (dualFonts_) {
        const FaceSlot slot = c < 0x100 ? kPrimary : kSecondary;
        return take(slot) ? slot : kNone;
    }
    if (take(kPrimary)) return kPrimary;
    if (take(kSecondary)) return kSecondary;
    return kNone;
}

// Draws the glyph loaded in the face's slot at the pen; the pen's advance.
int CSubtitleTextProcessor::DrawGlyph(FaceSlot slot, unsigned glyphIndex, unsigned previous,
                                      float radius, BYTE* canvas) {
    FT_Face f = faces_[slot];
    FT_GlyphSlot g = f->glyph;
    if (g->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (radius > 0) {
            FT_Glyph glyph = nullptr;
            FT_Stroker stroker = nullptr;
            // FT_Get_Glyph makes a copy, so stroking leaves the slot's own outline intact for the
            // fill below.
            if (FT_Get_Glyph(g, &glyph) == 0 && FT_Stroker_New(library_, &stroker) == 0) {
                // The stroker takes its radius in 26.6 units: 1.26 pixels becomes 80.
                FT_Stroker_Set(stroker, FT_Fixed(radius * 64), FT_STROKER_LINECAP_ROUND,
                               FT_STROKER_LINEJOIN_ROUND, 0);
                // Asks for the outside border and, on success, frees the unstroked copy and puts
                // the new glyph in its place, so one FT_Done_Glyph is enough.
                if (FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1) == 0 &&
                    glyph->format == FT_GLYPH_FORMAT_OUTLINE)
                    RenderOutline(&reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, borderColor_,
                                  canvas);
            }
            if (stroker) FT_Stroker_Done(stroker);
            if (glyph) FT_Done_Glyph(glyph);
        }
        RenderOutline(&g->outline, textColor_, canvas);
    }
    // Rounds up as the measuring code does, so that drawn advances match the measured ones.
    int advance = int((g->advance.x + 63) >> 6);
    if (FT_HAS_KERNING(f) && previous) {
        FT_Vector k{};
        if (FT_Get_Kerning(f, previous, glyphIndex, FT_KERNING_DEFAULT, &k) == 0)
            advance += int(k.x >> 6);
    }
    return advance;
}

void CSubtitleTextProcessor::DrawLines(const WCHAR* text, BYTE* canvas) {
    int top = blockY_;
    for (const Line& l : lines_) {
        penX_ = blockX_;
        if (multiLineAlign_ == 1 && l.width < blockW_) penX_ += (blockW_ - l.width) / 2;
        // The pen sits on the baseline. The line's ascent is the larger one of the faces it uses,
        // so mixed faces share one baseline.
        penY_ = top + l.ascent;
        FaceSlot prevSlot = kNone;
        unsigned prev = 0;
        for (int i = l.first; i <= l.last; ++i) {
            unsigned index = 0;
            const FaceSlot slot = DrawFace(text[i], &index);
            if (slot == kNone) continue;
            // Glyph indices mean nothing in another face, so kerning restarts when the face
            // changes.
            if (slot != prevSlot) prev = 0;
            const float radius = dualFonts_ ? radius_[slot] : radius_[kPrimary];
            penX_ += DrawGlyph(slot, index, prev, radius, canvas);
            prev = index;
            prevSlot = slot;
        }
        top += l.height;
    }
}

bool CSubtitleTextProcessor::DrawSubtitleText(const WCHAR* text, int length, BYTE* canvas,
                                              uint64_t canvasBytes, TextDrawRect* rect,
                                              bool clear) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Every refusal comes before the canvas is touched. Text made only of blanks and separators is
    // no failure: it yields no lines, and a successful draw reports an empty block.
    if (!text || length <= 0 || !canvas) return false;
    if (frameWidth_ <= 0 || frameHeight_ <= 0) return false;
    // A canvas smaller than the frame is not drawn on.
    if (canvasBytes < uint64_t(frameWidth_) * uint64_t(frameHeight_) * 4) return false;
    if (textboxMode_ &&
        (int64_t(boxX_) + boxW_ > frameWidth_ || int64_t(boxY_) + boxH_ > frameHeight_))
        return false;
    if (!library_ || (!dualFonts_ && !faces_[kPrimary])) return false;
    if (!Layout(text, length)) return false;
    // The block stays inside the frame whatever the placement gave.
    blockX_ = std::clamp(blockX_, 0, frameWidth_);
    // Position is clamped before size, so the room left is never negative: y 1070 in a 1080 frame
    // cuts a height of 60 to 10.
    blockY_ = std::clamp(blockY_, 0, frameHeight_);
    blockW_ = std::min(blockW_, frameWidth_ - blockX_);
    blockH_ = std::min(blockH_, frameHeight_ - blockY_);
    // Clears the block's rows across the full frame width; rows above and below keep their pixels.
    if (clear && blockH_ > 0)
        std::memset(canvas + uint64_t(blockY_) * frameWidth_ * 4, 0,
                    uint64_t(blockH_) * frameWidth_ * 4);
    DrawLines(text, canvas);
    if (rect) {
        rect->startPosition_x = uint16_t(blockX_);
        rect->startPosition_y = uint16_t(blockY_);
        rect->text_box_width = uint16_t(blockW_);
        rect->text_box_height = uint16_t(blockH_);
        rect->frameWidth = frameWidth_;
        rect->frameHeight = frameHeight_;
    }
    return true;
}
