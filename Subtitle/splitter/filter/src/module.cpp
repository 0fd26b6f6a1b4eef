// The module's class: the subtitle splitter, self-registering.
#include "baseclasses/dllsetup.h"
#include "baseclasses/exports.h"
#include "baseclasses/trace.h"
#include "splitter_filter.h"
#include "subtitle_api/media_types.h"

// Describes the module's one filter class to COM and DirectShow. The factory template ties the
// class id to CSubtitleSplitter::CreateInstance and to the setup data, which leads on to the pin
// and its media types.
RAVO_TRACE_COM_FORM()

namespace {

const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {
    {&MEDIATYPE_ExternalSubtitle, &MEDIASUBTYPE_SubtitleText},
    {&MEDIATYPE_ExternalSubtitle, &MEDIASUBTYPE_SubtitleImageIdx},
};
// The flags say not rendered, output, may be absent, and not several. The 2 must match the length
// of kOutputTypes.
const AMOVIESETUP_PIN kPins[] = {
    {u"Subtitle Output", FALSE, TRUE, TRUE, FALSE, &CLSID_NULL, nullptr, 2, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_SubtitleSplitter, u"Velquin Subtitle Splitter",
                                   MERIT_NORMAL, 1, kPins};
const CFactoryTemplate kTemplates[] = {
    {kSetup.strName, kSetup.clsID, CSubtitleSplitter::CreateInstance, nullptr, &kSetup},
};

}  // namespace

RavoModuleInfo g_RavoModule = {kTemplates, 1, nullptr, {1, 0, 0, 1}};

RAVO_COM_SERVER_EXPORTS()
RAVO_DLL_REGISTER_EXPORTS()
