// The external subtitle record and the subtitle filters the player adds
// beside the main chain: the parser and text decoder of an external file,
// and the embedded subtitle decoder of the medium's own stream.
#pragma once

#include "win32/types.h"

struct IBaseFilter;
struct ITextSTControl;
struct ISubtitleSplitter2;
struct VDMarginRecord;

enum SubtitleType : int {
    kSubtitleUnknown = 0,
    kSubtitleSrt = 1,
    kSubtitleAss = 2,
    kSubtitleSsa = 3,
};

enum SubtitleDecoderKind : int {
    kSubtitleDecoderNone = 0,
    kSubtitleDecoderPg = 1,
    kSubtitleDecoderSubpicture = 2,
    kSubtitleDecoderText = 4,
};

// The low 16 bits of a text position in percent; this value leaves the
// decoder's own; a position above 0xFFFF sets the whole-frame flag.
constexpr DWORD kSubtitleDefaultPosition = 0xFFFF;

struct ExternalSubtitle {
    DWORD reserved[2] = {0, 0};
    int type = kSubtitleUnknown;
    DWORD position = kSubtitleDefaultPosition;
    WCHAR* fontName = nullptr;   // malloc'd
    WCHAR* fontName2 = nullptr;  // none until a second font is set
    int fontSize = 0, fontSize2 = 0;
    DWORD colour = 0;
    int opacity = 255;
    int delay = 0;  // ms
    LONG boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    WCHAR* source = nullptr;     // path or URL as given
    WCHAR* localCopy = nullptr;  // temporary file of downloaded data
};

// Frees the strings and deletes the temporary copy; null is fine.
void FreeExternalSubtitle(ExternalSubtitle* record);

// The text decoders' margins {top, bottom, left, right} from a margin
// record and the video description (null record: all 0).
void SubtitleMargins(const VDMarginRecord* margin, int displayWidth, int displayHeight,
                     int videoWidth, int videoHeight, INT out[4]);

// The player's subtitle state; the record lives across media, the filters
// belong to the current graph.
struct SubtitleParts {
    SubtitleParts() = default;
    SubtitleParts(const SubtitleParts&) = delete;
    SubtitleParts& operator=(const SubtitleParts&) = delete;
    ~SubtitleParts() { FreeExternalSubtitle(record); }

    ExternalSubtitle* record = nullptr;
    int enabled = 1;
    IBaseFilter* parser = nullptr;
    ISubtitleSplitter2* splitter = nullptr;
    IBaseFilter* textDecoder = nullptr;
    ITextSTControl* textControl = nullptr;
    IBaseFilter* embedded = nullptr;
    ITextSTControl* embeddedControl = nullptr;
    // The page's transcode output size; below 1 means unset.
    int transcodeWidth = -1, transcodeHeight = -1, transcodeAspectX = -1, transcodeAspectY = -1;
};
