// The module's classes and exports: the one splitter under every class.
#include "av_splitter.h"
#include "baseclasses/dllsetup.h"
#include "baseclasses/exports.h"

namespace {

using outside_splitters::CAvSplitterFilter;
using outside_splitters::SplitterKinds;

// A factory entry holds a plain function that takes only the outer unknown and the result, so the
// kind has to be built into the function itself: CreateKind<3> hands entry 3 of SplitterKinds() to
// the filter. The count is fetched only because the call asks for somewhere to put it.
template <int N>
CUnknown* CreateKind(LPUNKNOWN pUnk, HRESULT* phr) {
    int count = 0;
    return CAvSplitterFilter::CreateInstance(&SplitterKinds(&count)[N], pUnk, phr);
}

// GUID_NULL as the subtype is the registration wildcard: the input is announced for byte streams
// of whatever subtype.
const AMOVIESETUP_MEDIATYPE kStreamIn[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
const AMOVIESETUP_MEDIATYPE kStreamsOut[] = {{&MEDIATYPE_Video, &GUID_NULL},
                                             {&MEDIATYPE_Audio, &GUID_NULL}};
// The four flags say rendered, output, may have zero instances and may have many. The output sets
// the last two because the number of pins follows the streams in the input.
const AMOVIESETUP_PIN kSplitterPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kStreamIn},
    {u"Output", FALSE, TRUE, TRUE, TRUE, nullptr, nullptr, 2, kStreamsOut},
};
// For a filter registered without an input pin. The pin count beside it in kSetup must match this
// array's length, 1 instead of 2.
const AMOVIESETUP_PIN kSourcePins[] = {
    {u"Output", FALSE, TRUE, TRUE, TRUE, nullptr, nullptr, 2, kStreamsOut},
};

// Entry N of kSetup is entry N of SplitterKinds().
const AMOVIESETUP_FILTER kSetup[] = {
    {&CLSID_VelquinMP4Splitter, u"Velquin MP4 Splitter", MERIT_NORMAL, 2, kSplitterPins},
    {&CLSID_VelquinMatroskaSplitter, u"Velquin Matroska Splitter", MERIT_NORMAL, 2, kSplitterPins},
    {&CLSID_VelquinFLVSplitter, u"Velquin FLV Splitter", MERIT_NORMAL, 2, kSplitterPins},
    {&CLSID_VelquinWMVSplitter, u"Velquin WMV Splitter", MERIT_NORMAL, 2, kSplitterPins},
    {&CLSID_VelquinDvrMsSplitter, u"Velquin dvr-ms splitter", MERIT_UNLIKELY, 2, kSplitterPins},
    {&CLSID_VelquinDemuxer, u"Velquin Demuxer", MERIT_NORMAL, 2, kSplitterPins},
    {&CLSID_WindowsMpeg1Splitter, u"MPEG-I Stream Splitter", MERIT_NORMAL, 2, kSplitterPins},
    {&CLSID_WindowsMpeg2Demultiplexer, u"MPEG-2 Demultiplexer", MERIT_UNLIKELY, 2, kSplitterPins},
    {&CLSID_WindowsMpeg2Splitter, u"MPEG-2 Splitter", MERIT_UNLIKELY, 2, kSplitterPins},
    {&CLSID_H265SourceFilter, u"H265 Source Filter", MERIT_UNLIKELY, 1, kSourcePins},
};

// The index in a row must agree in all four places: CreateKind<4> beside kSetup[3] would make the
// class of entry 3 with the kind of entry 4.
const CFactoryTemplate kTemplates[] = {
    {kSetup[0].strName, kSetup[0].clsID, CreateKind<0>, nullptr, &kSetup[0]},
    {kSetup[1].strName, kSetup[1].clsID, CreateKind<1>, nullptr, &kSetup[1]},
    {kSetup[2].strName, kSetup[2].clsID, CreateKind<2>, nullptr, &kSetup[2]},
    {kSetup[3].strName, kSetup[3].clsID, CreateKind<3>, nullptr, &kSetup[3]},
    {kSetup[4].strName, kSetup[4].clsID, CreateKind<4>, nullptr, &kSetup[4]},
    {kSetup[5].strName, kSetup[5].clsID, CreateKind<5>, nullptr, &kSetup[5]},
    {kSetup[6].strName, kSetup[6].clsID, CreateKind<6>, nullptr, &kSetup[6]},
    {kSetup[7].strName, kSetup[7].clsID, CreateKind<7>, nullptr, &kSetup[7]},
    {kSetup[8].strName, kSetup[8].clsID, CreateKind<8>, nullptr, &kSetup[8]},
    {kSetup[9].strName, kSetup[9].clsID, CreateKind<9>, nullptr, &kSetup[9]},
};
// Compares lengths only: a missing or extra row stops the build, two rows in the wrong order do
// not.
static_assert(sizeof kTemplates / sizeof kTemplates[0] == sizeof kSetup / sizeof kSetup[0]);

}  // namespace

// The class count is taken from the array, so a new row needs no change here.
RavoModuleInfo g_RavoModule = {
    kTemplates, static_cast<int>(sizeof kTemplates / sizeof kTemplates[0]), nullptr, {1, 0, 0, 1}};

RAVO_COM_SERVER_EXPORTS()
RAVO_DLL_REGISTER_EXPORTS()
