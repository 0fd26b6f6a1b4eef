// The text subtitle rasteriser: one UTF-16 text made into anti-aliased
// ARGB32 pixels (0xAARRGGBB, straight alpha) on a canvas the size of the
// video frame, with an outline border, line splitting and wrapping, and
// placement in a band above the bottom or inside a text box.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "win32/types.h"

// What a draw reports: the text block, then the frame size.
struct TextDrawRect {
    uint16_t startPosition_x;
    uint16_t startPosition_y;
    uint16_t text_box_width;
    uint16_t text_box_height;
    int32_t frameWidth;
    int32_t frameHeight;
};

// Vertical alignment inside a text box.
enum TextboxAlign : int { kAlignTop = 1, kAlignCentre = 2, kAlignBottom = 3 };

struct FT_LibraryRec_;
struct FT_FaceRec_;

class CSubtitleTextProcessor {
public:
    CSubtitleTextProcessor(int multiLineAlignMode, bool autoWrap);
    virtual ~CSubtitleTextProcessor();
    CSubtitleTextProcessor(const CSubtitleTextProcessor&) = delete;
    CSubtitleTextProcessor& operator=(const CSubtitleTextProcessor&) = delete;

    // Opens the FreeType library; prints the failure to standard output.
    bool InitLibrary();

    bool LoadFontFile(const char* path);
    bool LoadBackupFontFile(const char* path);
    bool LoadFontMemory(const BYTE* address, LONG bytes);
    bool SetDualFonts(const char* path1, int size1, const char* path2, int size2);

    void SetFrameSize(int width, int height);
    bool SetPixelSize(int pixels);
    void SetColors(uint32_t textRgb, uint32_t borderRgb);
    void SetAlphas(uint8_t textAlpha, uint8_t borderAlpha);
    void SetAspect(int aspectX, int aspectY, bool direction);
    bool SetTextbox(int x, int y, int width, int height, int alignMode);
    void SetRelativeSize(int step);
    void SetBorderThickness(int thickness);
    // Leaves text-box mode.
    void SetVerticalPosition(int percent, bool wholeFrame);
    void SetMargins(int top, int bottom);

    virtual bool DrawSubtitleText(const WCHAR* text, int length, BYTE* canvas, uint64_t canvasBytes,
                                  TextDrawRect* rect, bool clear);
    bool LayoutText(const WCHAR* text, int length, int* widest, int* height);

    // The automatic pixel size for a frame width and a relative step.
    static int DefaultPixelSize(int frameWidth, int step);

    int FrameWidth() const { return frameWidth_; }
    int FrameHeight() const { return frameHeight_; }

private:
    struct Line {
        int width;
        int first, last;  // indices into the text, inclusive
        bool primary, secondary;
        int height, ascent;
    };
    struct Face;
    enum FaceSlot : int { kNone = -1, kPrimary = 0, kSecondary = 1 };
    class RunMeasure;

    bool LoadFace(const char* path, const BYTE* memory, LONG bytes, FaceSlot slot, int pixelSize);
    void DropFace(FaceSlot slot);
    void CloseLibrary();
    void ApplyPixelSizes();
    int MeasureRun(const WCHAR* text, int first, int count, bool* primary, bool* secondary);
    void SplitLines(const WCHAR* text, int length);
    void WrapLines(const WCHAR* text);
    void ComputeLineHeights();
    bool PlaceBlock();
    void PlaceBlockInTextbox();
    bool Layout(const WCHAR* text, int length);
    void DrawLines(const WCHAR* text, BYTE* canvas);
    int DrawGlyph(FaceSlot slot, unsigned glyphIndex, unsigned previous, float radius,
                  BYTE* canvas);
    void RenderOutline(void* outline, uint32_t color, BYTE* canvas);
    FT_FaceRec_* FaceAt(FaceSlot slot) const;
    FaceSlot MeasureFace(WCHAR c);
    FaceSlot DrawFace(WCHAR c, unsigned* glyphIndex);

    mutable std::recursive_mutex lock_;
    FT_LibraryRec_* library_ = nullptr;
    bool dualFonts_ = false;
    FT_FaceRec_* faces_[2] = {nullptr, nullptr};
    int pixelSize_ = 0;
    int secondSize_ = 0;  // relative step, or the secondary size in dual-font mode
    float radius_[2] = {0, 0};
    bool textboxMode_ = false;
    int topMargin_ = 0, bottomMargin_ = 0;
    int verticalPos_ = -1;
    bool wholeFrame_ = true;
    int boxX_ = 0, boxY_ = 0, boxW_ = 0, boxH_ = 0, boxAlign_ = kAlignCentre;
    int frameWidth_ = 0, frameHeight_ = 0;
    int thickness_ = 2;
    uint32_t textColor_ = 0xFFFFFFFFu;
    uint32_t borderColor_ = 0xFF000000u;
    std::vector<Line> lines_;
    int blockW_ = 0, blockH_ = 0, blockX_ = 0, blockY_ = 0;
    int penX_ = 0, penY_ = 0;
    int aspectX_ = 1, aspectY_ = 1;
    bool aspectDirection_ = true;
    int multiLineAlign_;
    bool autoWrap_;
};
