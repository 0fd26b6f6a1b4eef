// The video and audio pins' media types, rebuilt for each selected title.
#include <cstring>

#include "dvd_video_source.h"

// Width and height of the title's pictures from its video attributes.
void DvdPictureSize(const uint8_t* video, LONG* width, LONG* height) {
    // The three tables share one index, the resolution code from bits 3 to 5 of the second
    // attribute byte. Code 3 gives 352 by 288 for PAL and 352 by 240 for NTSC.
    static const LONG widths[] = {720, 704, 352, 352};
    static const LONG ntsc[] = {480, 480, 480, 240};
    static const LONG pal[] = {576, 576, 576, 288};
    bool isPal = (video[0] >> 4) & 3;
    int code = (video[1] >> 3) & 7;
    // Codes past the tables are read as full size.
    if (code > 3) code = 0;
    *width = widths[code];
    *height = isPal ? pal[code] : ntsc[code];
}

CMediaType CDvdVideoSource::VideoType(bool withTitle) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_DVD_ENCRYPTED_PACK);
    mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    mt.SetSampleSize(1);
    mt.SetFormatType(&FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
    if (!info) return mt;
    std::memset(info, 0, sizeof *info);
    const uint8_t* video = m_title.videoAttributes;
    bool pal = withTitle && ((video[0] >> 4) & 3);
    bool wide = !withTitle || ((video[0] >> 2) & 3) == 3;
    // Units of 100 ns per frame: 400,000 is 40 ms, or 25 frames a second.
    info->hdr.AvgTimePerFrame = pal ? 400000 : 333333;
    info->hdr.dwPictAspectRatioX = wide ? 16 : 4;
    info->hdr.dwPictAspectRatioY = wide ? 9 : 3;
    info->hdr.bmiHeader.biSize = 40;
    LONG width = 720, height = 480;
    if (withTitle) DvdPictureSize(video, &width, &height);
    info->hdr.bmiHeader.biWidth = width;
    info->hdr.bmiHeader.biHeight = height;
    info->hdr.bmiHeader.biPlanes = 1;
    info->dwProfile = 2;
    info->dwLevel = 2;
    return mt;
}

CMediaType CDvdVideoSource::AudioType(bool withTitle) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_DVD_ENCRYPTED_PACK);
    mt.SetVariableSize();
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    // Null when there is no title or no such stream. An m_audioPos of 255, meaning no audio, ends
    // up here too. The code below then falls back to AC-3, two channels and 48 kHz.
    const uint8_t* audio = withTitle && m_audioPos < m_title.audioCount
                               ? m_title.audioAttributes[m_audioPos]
                               : nullptr;
    // Indexed by the three-bit coding field, so it needs all eight places; GUID_NULL fills the
    // codes without a subtype.
    static const GUID* const subtypes[] = {&MEDIASUBTYPE_DOLBY_AC3,
                                           &GUID_NULL,
                                           &MEDIASUBTYPE_MPEG2_AUDIO,
                                           &MEDIASUBTYPE_MPEG2_AUDIO,
                                           &MEDIASUBTYPE_DVD_LPCM_AUDIO,
                                           &GUID_NULL,
                                           &MEDIASUBTYPE_DTS,
                                           &MEDIASUBTYPE_SDDS};
    int coding = audio ? audio[0] >> 5 : 0;
    mt.SetSubtype(subtypes[coding]);
    WORD channels = audio ? (audio[1] & 7) + 1 : 2;
    DWORD rate = audio && ((audio[1] >> 4) & 3) == 1 ? 96000 : 48000;
    WORD bits = 16;
    // `audio` cannot be null here, because without attributes the coding is 0.
    if (coding == 4) {
        int quantisation = audio[1] >> 6;
        bits = quantisation == 1 ? 20 : quantisation == 2 ? 24 : 16;
    }
    // 18 bytes is the size of WAVEFORMATEX. Its cbSize stays zero, as no extra data follows.
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(18));
    if (!wave) return mt;
    std::memset(wave, 0, 18);
    wave->wFormatTag = 1;
    wave->nChannels = channels;
    wave->nSamplesPerSec = rate;
    wave->nAvgBytesPerSec = 192000;
    wave->wBitsPerSample = bits;
    // Bytes for one sample of every channel: 20 bits in two channels give 5.
    wave->nBlockAlign = static_cast<WORD>(bits * channels / 8);
    return mt;
}
