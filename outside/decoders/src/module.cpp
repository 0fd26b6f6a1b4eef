// The module's classes and exports.
#include "audio_decoder.h"
#include "baseclasses/dllsetup.h"
#include "baseclasses/exports.h"
#include "video_decoder.h"

namespace {

using outside_decoders::CAudioDecoderFilter;
using outside_decoders::CVideoDecoderFilter;

// GUID_NULL registers the pin for video of any subtype; the registry entry only makes the filter a
// candidate, and the type check at connection decides.
const AMOVIESETUP_MEDIATYPE kVideoIn[] = {
    {&MEDIATYPE_Video, &GUID_NULL}, {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_VIDEO}};
const AMOVIESETUP_MEDIATYPE kVideoOut[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_I420}};
const AMOVIESETUP_MEDIATYPE kAudioIn[] = {
    {&MEDIATYPE_Audio, &GUID_NULL},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_DOLBY_AC3},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_AUDIO}};
const AMOVIESETUP_MEDIATYPE kAudioOut[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

// The number before each type array is its length and must follow when a type is added.
const AMOVIESETUP_PIN kVideoPins[] = {
    {u"In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 2, kVideoIn},
    {u"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kVideoOut},
};
const AMOVIESETUP_PIN kAudioPins[] = {
    {u"In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 3, kAudioIn},
    {u"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kAudioOut},
};

// Normal merit lets automatic graph building consider this decoder among the ordinary ones.
const AMOVIESETUP_FILTER kVideoSetup = {&CLSID_VelquinVideoDecoder, u"Velquin Video Decoder",
                                        MERIT_NORMAL, 2, kVideoPins};
// Same pins as kVideoSetup but MERIT_UNLIKELY, so filters of higher merit are tried first.
const AMOVIESETUP_FILTER kH265Setup = {&CLSID_VelquinH265Decoder, u"H265 Video Decoder",
                                       MERIT_UNLIKELY, 2, kVideoPins};
const AMOVIESETUP_FILTER kAudioSetup = {&CLSID_VelquinAudioDecoder, u"Velquin Audio Decoder",
                                        MERIT_NORMAL, 2, kAudioPins};
// Shares the audio pins in the same way, again at the lower merit.
const AMOVIESETUP_FILTER kMpegAudioSetup = {&CLSID_MpegAudioDecoder, u"MPEG Audio Decoder",
                                            MERIT_UNLIKELY, 2, kAudioPins};

// Four class ids over two filter classes: CreateDecoder is instantiated per class id, so both
// entries of a pair create the same C++ class. Each row's name and class id should agree with its
// setup record.
const CFactoryTemplate kTemplates[] = {
    {u"Velquin Video Decoder", &CLSID_VelquinVideoDecoder,
     outside_decoders::CreateDecoder<CVideoDecoderFilter, &CLSID_VelquinVideoDecoder>, nullptr,
     &kVideoSetup},
    {u"H265 Video Decoder", &CLSID_VelquinH265Decoder,
     outside_decoders::CreateDecoder<CVideoDecoderFilter, &CLSID_VelquinH265Decoder>, nullptr,
     &kH265Setup},
    {u"Velquin Audio Decoder", &CLSID_VelquinAudioDecoder,
     outside_decoders::CreateDecoder<CAudioDecoderFilter, &CLSID_VelquinAudioDecoder>, nullptr,
     &kAudioSetup},
    {u"MPEG Audio Decoder", &CLSID_MpegAudioDecoder,
     outside_decoders::CreateDecoder<CAudioDecoderFilter, &CLSID_MpegAudioDecoder>, nullptr,
     &kMpegAudioSetup},
};

}  // namespace

// The 4 is the number of rows in kTemplates; a row added there without raising it would not be
// counted.
RavoModuleInfo g_RavoModule = {kTemplates, 4, nullptr, {1, 0, 0, 1}};

RAVO_COM_SERVER_EXPORTS()
RAVO_DLL_REGISTER_EXPORTS()
