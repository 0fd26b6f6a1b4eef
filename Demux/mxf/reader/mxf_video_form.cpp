/*
 * Decides from a stream's picture descriptor how its video is to be presented, or why it is
 * refused, and works out the picture size. MxfDecideVideoForm looks up the essence container label
 * for an ecType and an engine, then tests them in a fixed order until one case settles the result.
 * MxfPictureSize stands apart and reads just the descriptor.
 */
#include "mxfreader/mxf_video_form.h"

#include <libavcodec/codec_id.h>

#include <algorithm>

using namespace MXF;

HRESULT MxfDecideVideoForm(const StreamRecord& record, MxfVideoForm* form) {
    *form = MxfVideoForm();
    auto* picture = dynamic_cast<CGenericPictureEssenceDescriptor*>(record.descriptor);
    if (!picture) return MXF_E_INVALIDARG;
    MxfEssenceContainerRow row;
    form->ecType = MxfLookupEssenceContainer(picture->EssenceContainer.data(), &row);
    form->engine = row.engine;
    const int ec = form->ecType;
    // An MPEG-2 descriptor is accepted here whatever the lookup gave, even ecType 0, because the
    // refusals come further down.
    if (dynamic_cast<CMPEG2VideoDescriptor*>(picture) || ec == 1 || ec == 4 || ec == 15 ||
        ec == 16) {
        form->kind = kMxfVideoMpeg2;
        auto* cdci = dynamic_cast<CCDCIPictureEssenceDescriptor*>(picture);
        // A missing VerticalSubsampling counts as 1, so 4:2:2 qualifies, while 4:2:0 with 2 and 2
        // does not.
        if (cdci && cdci->HorizontalSubsampling == 2 &&
            (!cdci->VerticalSubsampling || cdci->VerticalSubsampling.v == 1))
            form->temporalCompression = 0xFF00;
        // This must follow the subsampling test, since H.264 replaces its 0xFF00.
        if (form->engine == AV_CODEC_ID_H264) {
            form->codecNumberSubtype = true;
            form->temporalCompression = static_cast<DWORD>(form->engine);
        }
        return MXF_S_OK;
    }
    if (ec == 0) {
        form->refusal = "0x%x essence container does not support";
    } else if (form->engine == 0) {
        form->refusal = "0x%x essence container engine does not support";
    } else if (ec == 2 || ec == 17) {
        form->kind = kMxfVideoCodecNumber;
        form->codecNumberSubtype = true;
        form->temporalCompression = static_cast<DWORD>(form->engine);
        return MXF_S_OK;
    } else {
        form->refusal = "0x%x essence container ecType does not support";
    }
    return MXF_E_NOTIMPL;
}

void MxfPictureSize(const CGenericPictureEssenceDescriptor& d, LONG* width, LONG* height) {
    // Sizes come from the file; no picture is wider or taller than 16 bits.
    constexpr uint32_t kMax = 65535;
    *width = static_cast<LONG>(std::min(d.DisplayWidth ? d.DisplayWidth.v : d.StoredWidth, kMax));
    *height =
        static_cast<LONG>(std::min(d.DisplayHeight ? d.DisplayHeight.v : d.StoredHeight, kMax));
    // Doubling follows the clamp: 540 becomes 1080, and the largest result is 131070.
    if (d.FrameLayout == 1) *height *= 2;
}
