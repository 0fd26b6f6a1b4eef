// Pixel sizes, measuring, line splitting, wrapping and placement.
#include <algorithm>

#include "ft.h"
#include "textraster/text_processor.h"

namespace {

// Turns text into measured lines and a block rectangle. Pixel sizes are applied first because all
// measuring depends on them; SplitLines then fills lines_, WrapLines replaces lines that are too
// wide, and ComputeLineHeights derives the block's size from the result. Layout ends by placing
// the block in the frame or the text box, while LayoutText stops at the size. The steps pass their
// results through members and change the faces' loaded glyphs, so callers hold the lock and keep
// this order.
bool IsBreakBlank(WCHAR c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || (c >= 0x2000 && c <= 0x200B) ||
           c == 0x3000;
}
bool IsLineSeparator(WCHAR c) { return c == 0x0A || c == 0x2028 || c == 0x2029; }
// These characters allow a break before them without any blank.
bool IsCjkBreak(WCHAR c) { return c >= 0x2E80 && c <= 0xA4CF; }

// 26.6 fixed point to whole pixels.
int CeilPixels(FT_Pos v) { return int((v + 63) >> 6); }
// Rounds towards minus infinity, so a descender of -65 units becomes -2 pixels and is counted in
// full.
int FloorPixels(FT_Pos v) { return int(v >> 6); }

// Thickness is a level, not a pixel count: level 2 at height 42 gives 1.26 pixels. Other levels
// give 0, which DrawGlyph takes as no border.
float RadiusFor(int thickness, int height) {
    switch (thickness) {
        case 1:
            return float(height) * 0.01f;
        case 2:
            return float(height) * 0.03f;
        case 3:
            return float(height) * 0.05f;
        default:
            return 0.0f;
    }
}

}  // namespace

// Takes the first row whose limit is not below the width, and 64 beyond the last row. Width 1280
// gives 42, and step 1 makes that 46.2, cut to 46.
int CSubtitleTextProcessor::DefaultPixelSize(int frameWidth, int step) {
    static const struct {
        int upTo, size;
    } kTable[] = {{128, 10}, {240, 12}, {320, 14},  {480, 18}, {640, 21},
                  {720, 24}, {960, 32}, {1280, 42}, {1440, 48}};
    int size = 64;
    for (const auto& e : kTable)
        if (frameWidth <= e.upTo) {
            size = e.size;
            break;
        }
    switch (step) {
        case 1:
            return int(float(size) + float(size) * 0.1f);
        case 2:
            return int(float(size) + float(size) * 0.2f);
        case -1:
            return int(float(size) - float(size) * 0.1f);
        case -2:
            return int(float(size) - float(size) * 0.2f);
        default:
            return size;
    }
}

void CSubtitleTextProcessor::ApplyPixelSizes() {
    auto apply = [&](FaceSlot slot, int s, float* radius) {
        // Without a usable size, the face and its radius stay as they were.
        if (s <= 0) return;
        int64_t w = s, h = s;
        // Only one dimension is scaled. With aspect 4:3 and size 30, the width becomes 40, or in
        // the other direction the height becomes 22. Both aspect values are divisors and must not
        // be zero.
        if (aspectDirection_)
            w = int64_t(aspectX_) * s / aspectY_;
        else
            h = int64_t(aspectY_) * s / aspectX_;
        // FreeType reads a zero dimension as "same as the other", so a tiny result is raised to 1.
        w = std::clamp<int64_t>(w, 1, 0xFFFF);
        h = std::clamp<int64_t>(h, 1, 0xFFFF);
        if (faces_[slot]) FT_Set_Pixel_Sizes(faces_[slot], FT_UInt(w), FT_UInt(h));
        *radius = RadiusFor(thickness_, int(h));
    };
    if (dualFonts_) {
        apply(kPrimary, pixelSize_, &radius_[kPrimary]);
        apply(kSecondary, secondSize_, &radius_[kSecondary]);
        return;
    }
    int s = pixelSize_;
    // No explicit size means one derived from the frame width, with secondSize_ acting as the
    // relative step. Without a frame size it stays 0 and apply does nothing.
    if (s < 1)
        s = frameWidth_ >= 1 && frameHeight_ >= 1 ? DefaultPixelSize(frameWidth_, secondSize_) : 0;
    float radius = 0;
    apply(kPrimary, s, &radius);
    apply(kSecondary, s, &radius);
    radius_[kPrimary] = radius_[kSecondary] = radius;
}

// The face a character is measured with; kNone when no face takes it.
CSubtitleTextProcessor::FaceSlot CSubtitleTextProcessor::MeasureFace(WCHAR c) {
    auto usable = [&](FaceSlot slot, bool needWidth) {
        FT_Face f = faces_[slot];
        if (!f) return false;
        const FT_UInt index = FT_Get_Char_Index(f, c);
        if (index == 0 || FT_Load_Glyph(f, index, FT_LOAD_DEFAULT) != 0) return false;
        // In single-font mode a primary glyph that advances by less than one whole pixel is passed
        // on to the backup face. The backup has no such test.
        return !needWidth || CeilPixels(f->glyph->advance.x) >= 1;
    };
    if (dualFonts_) {
        const FaceSlot slot = c < 0x100 ? kPrimary : kSecondary;
        return usable(slot, false) ? slot : kNone;
    }
    if (usable(kPrimary, true)) return kPrimary;
    if (usable(kSecondary, false)) return kSecondary;
    return kNone;
}

// Adds characters left to right; the width of the run so far, in pixels.
class CSubtitleTextProcessor::RunMeasure {
public:
    explicit RunMeasure(CSubtitleTextProcessor* p) : p_(p) {}
    void Add(WCHAR c) {
        const FaceSlot slot = p_->MeasureFace(c);
        // A character no face can take adds no width, just as DrawLines skips it without moving
        // the pen.
        if (slot == kNone) return;
        FT_Face f = p_->faces_[slot];
        const FT_UInt index = FT_Get_Char_Index(f, c);
        // MeasureFace left this character's glyph loaded in the face's slot.
        const FT_Pos advance = f->glyph->advance.x;
        if (FT_HAS_KERNING(f) && prevSlot_ == slot && prevIndex_) {
            FT_Vector k{};
            if (FT_Get_Kerning(f, prevIndex_, index, FT_KERNING_DEFAULT, &k) == 0)
                width += CeilPixels(k.x);
        }
        width += CeilPixels(advance);
        (slot == kPrimary ? primary : secondary) = true;
        prevSlot_ = slot;
        prevIndex_ = index;
    }
    // Each run starts at 2 pixels, so its width exceeds the sum of its advances by that much, and
    // even an empty run measures 2.
    int width = 2;
    bool primary = false, secondary = false;

private:
    CSubtitleTextProcessor* p_;
    FaceSlot prevSlot_ = kNone;
    FT_UInt prevIndex_ = 0;
};

int CSubtitleTextProcessor::MeasureRun(const WCHAR* text, int first, int count, bool* primary,
                                       bool* secondary) {
    RunMeasure m(this);
    for (int i = 0; i < count; ++i) m.Add(text[first + i]);
    *primary = m.primary;
    *secondary = m.secondary;
    return m.width;
}

void CSubtitleTextProcessor::SplitLines(const WCHAR* text, int length) {
    int start = 0;
    // Runs one step past the end so that the last line is closed like the others. In "ab", two
    // line feeds, " cd", the lines found are 0 to 1 and 5 to 6.
    for (int i = 0; i <= length; ++i) {
        if (i < length && !IsLineSeparator(text[i])) continue;
        int first = start;
        while (first < i && IsBreakBlank(text[first])) ++first;
        // Empty or blank segments make no line, so they add no height to the block.
        if (first < i) {
            Line l{};
            l.first = first;
            l.last = i - 1;
            l.width = MeasureRun(text, first, i - first, &l.primary, &l.secondary);
            lines_.push_back(l);
        }
        start = i + 1;
    }
}

void CSubtitleTextProcessor::WrapLines(const WCHAR* text) {
    const int wrapWidth = textboxMode_ ? boxW_ : frameWidth_;
    std::vector<Line> out;
    auto emit = [&](int first, int last) {
        Line l{};
        l.first = first;
        l.last = last;
        l.width = MeasureRun(text, first, last - first + 1, &l.primary, &l.secondary);
        out.push_back(l);
    };
    for (const Line& line : lines_) {
        if (line.width <= wrapWidth) {
            out.push_back(line);
            continue;
        }
        int segStart = line.first;
        int breakAt = -1;
        RunMeasure m(this);
        for (int i = line.first; i <= line.last; ++i) {
            const WCHAR c = text[i];
            // Noted before the width test, so the character that overflows the line can itself be
            // the break.
            if (IsBreakBlank(c) || IsCjkBreak(c)) breakAt = i;
            m.Add(c);
            if (m.width > wrapWidth && breakAt > segStart) {
                emit(segStart, breakAt - 1);
                // The break character begins the next line.
                segStart = breakAt;
                // The new segment is measured again from its start, because characters up to i
                // already belong to it and kerning must not reach back over the break.
                m = RunMeasure(this);
                for (int j = segStart; j <= i; ++j) m.Add(text[j]);
            }
        }
        emit(segStart, line.last);
    }
    lines_.swap(out);
}

void CSubtitleTextProcessor::ComputeLineHeights() {
    auto metrics = [&](FaceSlot slot, int* height, int* ascent) {
        FT_Face f = faces_[slot];
        if (!f || !f->size) {
            *height = *ascent = 0;
            return;
        }
        const FT_Size_Metrics& m = f->size->metrics;
        const int asc = CeilPixels(m.ascender);
        const int desc = FloorPixels(m.descender);
        *height = std::max(CeilPixels(m.height), asc - desc) + 2;
        *ascent = asc;
    };
    blockW_ = blockH_ = 0;
    for (Line& l : lines_) {
        int h = 0, a = 0;
        // A line where no character could be measured still gets the primary face's height, or the
        // secondary's when there is no primary.
        const bool usePrimary = l.primary || (!l.secondary && faces_[kPrimary]);
        const bool useSecondary = l.secondary || (!usePrimary && faces_[kSecondary]);
        if (usePrimary) metrics(kPrimary, &l.height, &l.ascent);
        if (useSecondary) {
            metrics(kSecondary, &h, &a);
            // Height and ascent are maximised separately, since each may come from a different
            // face.
            l.height = std::max(l.height, h);
            l.ascent = std::max(l.ascent, a);
        }
        blockH_ += l.height;
        blockW_ = std::max(blockW_, l.width);
    }
}

bool CSubtitleTextProcessor::PlaceBlock() {
    const int W = frameWidth_, H = frameHeight_;
    // Height of the band the block is placed in; margins that use up the whole frame make
    // placement fail.
    const int g = wholeFrame_ ? H : H - topMargin_ - bottomMargin_;
    if (g <= 0) return false;
    blockX_ = std::max(0, (W - blockW_) / 2);
    blockW_ = std::min(blockW_, W);
    blockH_ = std::min(blockH_, H);
    const int lastHeight = lines_.empty() ? 0 : lines_.back().height;
    // Automatic placement leaves the height of the last line free below the block: two lines of 50
    // in a band of 1080 start at 930.
    if (verticalPos_ == -1) {
        blockY_ = std::max(0, g - blockH_ - lastHeight);
    } else if (double(blockH_) > (100.0 - verticalPos_) * g / 100.0) {
        blockY_ = std::max(0, g - blockH_);
    } else {
        blockY_ = int(int64_t(verticalPos_) * g / 100);
    }
    if (!wholeFrame_) blockY_ += topMargin_;
    return true;
}

void CSubtitleTextProcessor::PlaceBlockInTextbox() {
    const int H = frameHeight_;
    // A block taller than its box keeps the box's bottom edge and grows upwards: a box at 900 with
    // height 100 puts a block of 150 at 850. If that would pass the frame's top, the block starts
    // at row 0.
    if (blockH_ > boxH_) {
        if (boxY_ + boxH_ >= blockH_) {
            blockY_ = boxY_ + boxH_ - blockH_;
        } else {
            blockY_ = 0;
            if (blockH_ >= H) blockH_ = H;
        }
    } else if (boxAlign_ == kAlignTop) {
        blockY_ = boxY_;
    } else if (boxAlign_ == kAlignCentre) {
        blockY_ = boxY_ + (boxH_ - blockH_) / 2;
    } else {
        blockY_ = boxY_ + boxH_ - blockH_;
    }
    // A block wider than the box would get a negative offset, so its left edge is held at the
    // box's.
    blockX_ = std::max(boxX_, boxX_ + (boxW_ - blockW_) / 2);
    blockW_ = std::min(blockW_, boxW_);
}

bool CSubtitleTextProcessor::Layout(const WCHAR* text, int length) {
    ApplyPixelSizes();
    lines_.clear();
    SplitLines(text, length);
    if (autoWrap_) WrapLines(text);
    ComputeLineHeights();
    if (textboxMode_) {
        PlaceBlockInTextbox();
        return true;
    }
    return PlaceBlock();
}

// Reports the size before any cut to the frame or box, so it can exceed both. It overwrites lines_
// and the block size, which the next draw computes afresh.
bool CSubtitleTextProcessor::LayoutText(const WCHAR* text, int length, int* widest, int* height) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!text || length <= 0 || !library_ || (!dualFonts_ && !faces_[kPrimary])) return false;
    ApplyPixelSizes();
    lines_.clear();
    SplitLines(text, length);
    if (autoWrap_) WrapLines(text);
    ComputeLineHeights();
    if (widest) *widest = blockW_;
    if (height) *height = blockH_;
    return true;
}
