// How the splitter describes a video stream to its decoder: the MPEG-2 form,
// the codec-number form, or refused with the reason's log text.
#pragma once

#include "mxfreader/mxf_parser.h"
#include "mxfreader/mxf_result.h"

enum MxfVideoFormKind : int { kMxfVideoRefused = 0, kMxfVideoMpeg2 = 1, kMxfVideoCodecNumber = 2 };

struct MxfVideoForm {
    int kind = kMxfVideoRefused;
    int ecType = 0;
    int engine = 0;                   // AVCodecID
    bool codecNumberSubtype = false;  // the decoders' generic subtype
    DWORD temporalCompression = 0;    // 0, 0xFF00 (4:2:2 MPEG-2) or the codec number
    const char* refusal = nullptr;    // log format ("0x%x ..." with the filter's address)
};

constexpr HRESULT MXF_E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT MXF_E_NOTIMPL = static_cast<HRESULT>(0x80004001u);

HRESULT MxfDecideVideoForm(const StreamRecord& record, MxfVideoForm* form);

// Width and height as the media types show them (display size first, field
// layouts doubled).
void MxfPictureSize(const MXF::CGenericPictureEssenceDescriptor& d, LONG* width, LONG* height);
