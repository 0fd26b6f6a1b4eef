// The pins' media types from stream attributes, and the attribute changes
// that rebuild them.
#include <cstring>

#include "bdsplitter/debug_print.h"
#include "discnav.h"

namespace {

// Compared directly with the codes found in the stream, so the values are fixed by the disc format
// and can't be renumbered.
enum Coding : uint32_t {
    CODING_MPEG2 = 0x02,
    CODING_H264 = 0x1B,
    CODING_MVC = 0x20,
    CODING_LPCM = 0x80,
    CODING_AC3 = 0x81,
    CODING_DTS = 0x82,
    CODING_TRUEHD = 0x83,
    CODING_EAC3 = 0x84,
    CODING_DTSHD = 0x85,
    CODING_DTSHD_MA = 0x86,
    CODING_PG = 0x90,
    CODING_IG = 0x91,
    CODING_TEXT = 0x92,
    CODING_EAC3_SECONDARY = 0xA1,
    CODING_DTS_EXPRESS = 0xA2,
    CODING_VC1 = 0xEA,
};

struct SubtypeEntry {
    uint32_t coding;
    const GUID* subtype;
};

// Several codes may share a subtype: both DTS-HD codes map to one, and so do primary and secondary
// E-AC-3. Each code appears once, so the order of entries doesn't matter.
const SubtypeEntry kSubtypes[] = {
    {CODING_MPEG2, &MEDIASUBTYPE_MPEG2_VIDEO},
    {CODING_H264, &MEDIASUBTYPE_BdH264},
    {CODING_MVC, &MEDIASUBTYPE_BdMvc},
    {CODING_LPCM, &MEDIASUBTYPE_BdLpcm},
    {CODING_AC3, &MEDIASUBTYPE_DOLBY_AC3},
    {CODING_DTS, &MEDIASUBTYPE_BdDts},
    {CODING_TRUEHD, &MEDIASUBTYPE_BdTrueHD},
    {CODING_EAC3, &MEDIASUBTYPE_BdEac3},
    {CODING_DTSHD, &MEDIASUBTYPE_BdDtsHD},
    {CODING_DTSHD_MA, &MEDIASUBTYPE_BdDtsHD},
    {CODING_PG, &MEDIASUBTYPE_PGStream192},
    {CODING_IG, &MEDIASUBTYPE_IGStream192},
    {CODING_TEXT, &MEDIASUBTYPE_TextSTStream192},
    {CODING_EAC3_SECONDARY, &MEDIASUBTYPE_BdEac3},
    {CODING_DTS_EXPRESS, &MEDIASUBTYPE_BdDtsExpress},
    {CODING_VC1, &MEDIASUBTYPE_BdVc1},
};

// Packs width into the low 16 bits and height into the high 16: 1920 x 1080 gives 0x04380780.
// FillMpeg2Format unpacks it the same way, so both must change together.
constexpr uint32_t Size(uint32_t w, uint32_t h) { return w | (h << 16); }

// Builds the format block shared by the video and graphics types. Fields not set below, such as
// the bit rate and the sequence header length, stay zero from the memset.
void FillMpeg2Format(CMediaType* mt, const BdVideoAttr& attr) {
    mt->SetFormatType(&FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt->AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    info->hdr.AvgTimePerFrame = BdFrameDuration(attr.frameRate);
    // Only aspect code 2 means 4:3; any other value, including zero or an unknown code, becomes
    // 16:9.
    const bool narrow = attr.aspect == 2;
    info->hdr.dwPictAspectRatioX = narrow ? 4 : 16;
    info->hdr.dwPictAspectRatioY = narrow ? 3 : 9;
    info->hdr.bmiHeader.biSize = 40;
    info->hdr.bmiHeader.biWidth = static_cast<LONG>(attr.size & 0xFFFF);
    info->hdr.bmiHeader.biHeight = static_cast<LONG>(attr.size >> 16);
    info->hdr.bmiHeader.biPlanes = 1;
    info->dwProfile = 2;
    info->dwLevel = 2;
}

}  // namespace

// Returns a reference to a GUID with static lifetime, so callers may keep its address, as the type
// builders do when they pass it on.
const GUID& BdSubtypeOf(uint32_t coding) {
    for (const SubtypeEntry& e : kSubtypes)
        if (e.coding == coding) return *e.subtype;
    return GUID_NULL;
}

// Interlaced and progressive codes share a size here, so the size alone can't tell format 1 from
// 3, or 2 from 7.
uint32_t BdPictureSize(uint32_t format) {
    switch (format) {
        case 1:
        case 3:
            return Size(720, 480);
        case 2:
        case 7:
            return Size(720, 576);
        case 5:
            return Size(1280, 720);
        default:
            return Size(1920, 1080);  // 4, 6 and codes the table leaves open
    }
}

// Durations are 10,000,000 divided by the frame rate, with the fraction dropped: code 4 is
// 30000/1001 frames per second, giving 333666. Code 2 and unknown codes fall to the default, 24
// frames per second.
REFERENCE_TIME BdFrameDuration(uint32_t frameRate) {
    switch (frameRate) {
        case 1:
            return 417083;
        case 3:
            return 400000;
        case 4:
            return 333666;
        case 6:
            return 200000;
        case 7:
            return 166833;
        default:
            return 416666;
    }
}

CMediaType BdVideoType(const BdVideoAttr& attr) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&BdSubtypeOf(attr.coding));
    mt.SetSampleSize(1);
    FillMpeg2Format(&mt, attr);
    return mt;
}

// Carries the video's format block, so the graphics pin's type also tells the picture size and
// frame rate. That is why a video change has to rebuild this type too.
CMediaType BdGraphicsType(const BdVideoAttr& attr) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_MPEG2_PES);
    mt.SetSubtype(&MEDIASUBTYPE_PGStream192);
    mt.SetSampleSize(1);
    FillMpeg2Format(&mt, attr);
    return mt;
}

// Only the subtype depends on the coding. The wave format is the same for every stream, 48 kHz
// 16-bit stereo, and doesn't describe the real channel count or sampling rate.
CMediaType BdAudioType(uint32_t coding) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&BdSubtypeOf(coding));
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (wave) {
        std::memset(wave, 0, sizeof *wave);
        wave->wFormatTag = 2;
        wave->nChannels = 2;
        wave->nSamplesPerSec = 48000;
        wave->wBitsPerSample = 16;
    }
    return mt;
}

// Unpacks the attribute bytes and compares them with m_video, without updating it. A first byte of
// 0x41 gives format 1 (720 x 480) and frame rate code 4.
BdVideoAttr CDiscnav::VideoAttrFromBlock(const BDNAV_BlockInfo& info) const {
    BdVideoAttr a{};
    a.coding = info.codingType;
    a.format = info.attributes[0] & 0x0F;
    a.frameRate = info.attributes[0] >> 4;
    a.aspect = info.attributes[1] & 0x0F;
    a.caption = (info.attributes[1] >> 6) & 1;
    a.size = BdPictureSize(a.format);
    a.aspectChanged = a.aspect != m_video.aspect;
    // Format is compared as well as size, because going from format 1 to 3 keeps 720 x 480. A
    // caption change alone doesn't count.
    a.changed = a.aspectChanged || a.coding != m_video.coding || a.format != m_video.format ||
                a.size != m_video.size || a.frameRate != m_video.frameRate;
    return a;
}

// Does nothing unless VideoAttrFromBlock or the caller marked the attributes as changed. Each pin
// gets its new type before its flag is raised, so code that sees the flag finds the new type in
// place.
void CDiscnav::ApplyVideoAttributes(const BdVideoAttr& attr) {
    if (attr.changed != 1) return;
    CMediaType video = BdVideoType(attr);
    if (CSplitterOutputPin* pin = Slot(SLOT_VIDEO)) pin->SetMediaType(&video);
    m_typeChanged[0] = 1;
    CMediaType graphics = BdGraphicsType(attr);
    if (CSplitterOutputPin* pin = Slot(SLOT_MVPG)) pin->SetMediaType(&graphics);
    m_typeChanged[2] = 1;
}

// Unlike the video version, this has no changed test: each call rebuilds the audio type and raises
// the flag, so callers decide when a change is due.
void CDiscnav::ApplyAudioAttributes(const BdAudioAttr& attr) {
    constexpr uint32_t kCoreOnlyRates[] = {12, 14};
    if (attr.coding == CODING_TRUEHD && (attr.samplingFrequency == kCoreOnlyRates[0] ||
                                         attr.samplingFrequency == kCoreOnlyRates[1])) {
        CAutoLock lock(&m_engineLock);
        // Nothing in this function clears m_coreOnly again. One TrueHD stream with sampling code
        // 12 or 14 therefore switches lossless audio off for later TrueHD streams too, whatever
        // their rate, through the test below.
        if (m_coreOnly != 1) {
            m_coreOnly = 1;
            if (m_audio.coding == CODING_AC3 || m_audio.coding == CODING_TRUEHD)
                BDNAV_SetLosslessAudio(m_engine, 0);
        }
    }
    if (attr.coding == CODING_TRUEHD && m_coreOnly == 1) {
        CAutoLock lock(&m_engineLock);
        BDNAV_SetLosslessAudio(m_engine, 0);
    }
    CMediaType audio = BdAudioType(attr.coding);
    if (CSplitterOutputPin* pin = Slot(SLOT_AUDIO)) pin->SetMediaType(&audio);
    m_typeChanged[1] = 1;
}
