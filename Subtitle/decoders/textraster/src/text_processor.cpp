// Settings, fonts and the FreeType library of the rasteriser.
#include <cstdio>
#include <cstring>

#include "ft.h"
#include "textraster/text_processor.h"

// Keeps the font faces, the FreeType library handle and the drawing settings of one rasteriser.
// The loaders check their input and pass it to LoadFace, which opens the library on demand and
// fills one face slot, while the setters only store values. Public setters and loaders take the
// same lock, and it must stay recursive because a loader already holds it when LoadFace calls
// InitLibrary. A failed load closes the library together with both faces.
CSubtitleTextProcessor::CSubtitleTextProcessor(int multiLineAlignMode, bool autoWrap)
    : multiLineAlign_(multiLineAlignMode > 1 ? 1 : multiLineAlignMode), autoWrap_(autoWrap) {}

CSubtitleTextProcessor::~CSubtitleTextProcessor() { CloseLibrary(); }

// Repeated calls are harmless: once the library is open, this returns true without touching it.
bool CSubtitleTextProcessor::InitLibrary() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (library_) return true;
    if (FT_Init_FreeType(&library_) != 0) {
        library_ = nullptr;
        std::printf("FT_Init_FreeType init failed!\n");
        return false;
    }
    return true;
}

// Safe to repeat on an empty slot, but unlike FaceAt it has no check for kNone, so callers pass a
// real slot.
void CSubtitleTextProcessor::DropFace(FaceSlot slot) {
    if (faces_[slot]) FT_Done_Face(faces_[slot]);
    faces_[slot] = nullptr;
}

void CSubtitleTextProcessor::CloseLibrary() {
    // Faces go first, because FT_Done_FreeType frees any face still open and the pointers in
    // faces_ would then dangle.
    DropFace(kPrimary);
    DropFace(kSecondary);
    if (library_) FT_Done_FreeType(library_);
    library_ = nullptr;
}

FT_FaceRec_* CSubtitleTextProcessor::FaceAt(FaceSlot slot) const {
    return slot == kNone ? nullptr : faces_[slot];
}

// Callers hold lock_. A non-null path wins over the memory block. FreeType does not copy that
// block, so the bytes must outlive the face.
bool CSubtitleTextProcessor::LoadFace(const char* path, const BYTE* memory, LONG bytes,
                                      FaceSlot slot, int pixelSize) {
    if (!InitLibrary()) return false;
    // The old face is released before the new one opens, so a failed load does not fall back to
    // the previous font.
    DropFace(slot);
    FT_Face face = nullptr;
    const FT_Error err = path ? FT_New_Face(library_, path, 0, &face)
                              : FT_New_Memory_Face(library_, memory, bytes, 0, &face);
    if (err != 0) {
        // The library goes with every face it held; the next load opens a new one.
        std::printf("FT_Init_FreeType FT_New_Face failed!\n");
        CloseLibrary();
        return false;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    // The single-font loaders pass 0, which leaves the new face without a pixel size at this
    // point.
    if (pixelSize > 0) FT_Set_Pixel_Sizes(face, FT_UInt(pixelSize), FT_UInt(pixelSize));
    faces_[slot] = face;
    return true;
}

bool CSubtitleTextProcessor::LoadFontFile(const char* path) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A null path counts as success and keeps the current font and mode.
    if (!path) return true;
    dualFonts_ = false;
    return LoadFace(path, nullptr, 0, kPrimary, 0);
}

bool CSubtitleTextProcessor::LoadBackupFontFile(const char* path) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!path) return true;
    return LoadFace(path, nullptr, 0, kSecondary, 0);
}

bool CSubtitleTextProcessor::LoadFontMemory(const BYTE* address, LONG bytes) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Here a null address is a failure, unlike the null path of LoadFontFile.
    if (!address || bytes <= 0) return false;
    dualFonts_ = false;
    return LoadFace(nullptr, address, bytes, kPrimary, 0);
}

bool CSubtitleTextProcessor::SetDualFonts(const char* path1, int size1, const char* path2,
                                          int size2) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // All arguments are checked before any state changes, so a refused call leaves the current
    // fonts in use.
    if (!path1 || !*path1 || !path2 || !*path2 || size1 < 2 || size2 < 2) return false;
    DropFace(kPrimary);
    DropFace(kSecondary);
    dualFonts_ = true;
    pixelSize_ = size1;
    secondSize_ = size2;
    const bool first = LoadFace(path1, nullptr, 0, kPrimary, size1);
    // The second font is tried only after the first has loaded; otherwise LoadFace would reopen
    // the library and leave a secondary face without a primary.
    const bool second = first && LoadFace(path2, nullptr, 0, kSecondary, size2);
    return first && second;
}

void CSubtitleTextProcessor::SetFrameSize(int width, int height) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (width == 0 || height == 0) return;
    frameWidth_ = width;
    frameHeight_ = height;
}

bool CSubtitleTextProcessor::SetPixelSize(int pixels) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (pixels < 2) return false;
    pixelSize_ = pixels;
    return true;
}

void CSubtitleTextProcessor::SetColors(uint32_t textRgb, uint32_t borderRgb) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // The top byte is the alpha set by SetAlphas and survives: 0x80FFFFFF with textRgb 0xFFE000
    // becomes 0x80FFE000.
    textColor_ = (textColor_ & 0xFF000000u) | (textRgb & 0xFFFFFFu);
    borderColor_ = (borderColor_ & 0xFF000000u) | (borderRgb & 0xFFFFFFu);
}

void CSubtitleTextProcessor::SetAlphas(uint8_t textAlpha, uint8_t borderAlpha) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    textColor_ = (textColor_ & 0xFFFFFFu) | (uint32_t(textAlpha) << 24);
    borderColor_ = (borderColor_ & 0xFFFFFFu) | (uint32_t(borderAlpha) << 24);
}

void CSubtitleTextProcessor::SetAspect(int aspectX, int aspectY, bool direction) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (aspectX == 0 || aspectY == 0) return;
    aspectX_ = aspectX;
    aspectY_ = aspectY;
    aspectDirection_ = direction;
}

// The box is not compared with the frame size here. Box placement stays on until
// SetVerticalPosition turns it off.
bool CSubtitleTextProcessor::SetTextbox(int x, int y, int width, int height, int alignMode) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (x < 0 || y < 0 || width <= 0 || height <= 0) return false;
    boxX_ = x;
    boxY_ = y;
    boxW_ = width;
    boxH_ = height;
    boxAlign_ = alignMode;
    textboxMode_ = true;
    return true;
}

void CSubtitleTextProcessor::SetRelativeSize(int step) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // SetDualFonts stores its second pixel size in this same field, so the later of the two calls
    // decides what it holds.
    secondSize_ = step;
}

void CSubtitleTextProcessor::SetBorderThickness(int thickness) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    thickness_ = thickness;
}

void CSubtitleTextProcessor::SetVerticalPosition(int percent, bool wholeFrame) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    verticalPos_ = percent;
    wholeFrame_ = wholeFrame;
    textboxMode_ = false;
}

void CSubtitleTextProcessor::SetMargins(int top, int bottom) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    topMargin_ = top;
    bottomMargin_ = bottom;
}
