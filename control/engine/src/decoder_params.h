// What the player keeps for the default video decoder across media: the
// picture records, the logo, mosaic and text overlay lists, the cut-time
// image with its cut list, and the text render of the current medium.
#pragma once

#include <optional>

#include "outside_decoders/decoder_interfaces.h"
#include "plovexengine/player.h"
#include "plovexengine/services.h"

struct ITextRender;

// The image shown by the cut times; its first eight fields go into every
// timed-image node.
struct CutTimeImage {
    BYTE* data;  // malloc'd
    INT32 size;
    INT32 type;
    INT32 x, y, width, height;
    INT32 alpha;
    INT32 mode;  // 0: outside the cut intervals, else inside them
};

struct DShowPlayer::DecoderParams {
    std::optional<VDAspectRecord> aspect;
    std::optional<VDTrimRecord> trim;
    std::optional<VDMarginRecord> margin;
    std::optional<VDMaskoutRecord> maskout;
    VDLogoNode* logos = nullptr;
    VDMosaicNode* mosaics = nullptr;
    VDTextOverlayNode* overlays = nullptr;
    CutTimeImage* cutImage = nullptr;
    TimedEntry* cutTimes = nullptr;  // key begin, value end (ms)
    // Made for one medium; sent again only by the next medium's first
    // display string.
    ITextRender* textRender = nullptr;
    unsigned textRenderGraph = 0;

    ~DecoderParams();
    void ClearLogos();
    void ClearMosaics();
    void ClearOverlays();
    void ClearCutImage();
};

// The timed-image nodes of the cut list over [0, durationMs): outside the
// cut intervals in mode 0, inside them otherwise. Null when none (or out
// of memory: *failed set).
VDTimedImageNode* BuildTimedImages(const CutTimeImage& image, const TimedEntry* cuts,
                                   int durationMs, bool* failed);
void FreeTimedImages(VDTimedImageNode* list);
// One logo node with its image and URL.
void FreeLogo(VDLogoNode* node);
